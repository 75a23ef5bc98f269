/*
 * Exercises ZVCmdLine by running whole parses and comparing exit status, stdout and stderr with
 * exact texts. A test supplies up to three parts to parseWith: the arguments, a function that
 * declares options, and a check that queries the parsed result. An exit requested in any of these
 * stages is turned into an ExitCalled exception, so the test process survives and the status can
 * be read from the Outcome. Usage errors come from the user's arguments and configuration errors
 * from wrong declarations or queries; both end with status 1, while help and version requests end
 * with 0.
 */
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "common/ZVTestCommaLocale.h"

using namespace Zenvarlabs;

namespace {

// The parser ends the process through its exit function; in tests that
// function throws so that the test can look at what happened.
struct ExitCalled {
    int status;
};

// It must not return: the exception stops the parser at the same point where a real exit would,
// and parseWith catches it. Returning would let parsing go on after an error.
void throwingExit(int status) {
    throw ExitCalled{status};
}

// An argument vector built from texts, kept alive for the parser.
class Args {
public:
    // Pointers are taken in a second loop, once storage_ has stopped growing, because a
    // reallocation moves the strings and short texts live inside the string objects. Moving an
    // Args keeps the pointers valid, as the vector hands over its buffer; a copy would still point
    // at the strings of its source. An empty list gives an argc of 1, just the program name.
    Args(std::initializer_list<const char*> texts) {
        storage_.emplace_back("prog");
        for (const char* text : texts) {
            storage_.emplace_back(text);
        }
        for (std::string& text : storage_) {
            pointers_.push_back(text.data());
        }
    }
    int argc() const { return static_cast<int>(pointers_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

struct Outcome {
    int exitStatus = -1; // -1 when parse returned normally
    std::string out;
    std::string err;
};

// Parses with a fresh command line prepared by declare.
template <typename Declare, typename Check>
Outcome parseWith(Args args, Declare declare, Check check) {
    // Declaring, parsing and checking all sit inside the try, since each of them can call the exit
    // function. Both captures are ended after the catch, so they are closed on the normal and the
    // exit path alike; a capture left open would make the next CaptureStdout fail.
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        ZVCmdLine cmdLine("prog", "short text", "long text", true);
        // The exit function is replaced before declare runs, because a faulty declaration already
        // ends the process through it.
        cmdLine.setExitFunction(&throwingExit);
        declare(cmdLine);
        cmdLine.parse(args.argc(), args.argv());
        check(cmdLine);
    } catch (const ExitCalled& exit) {
        outcome.exitStatus = exit.status;
    }
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

template <typename Declare>
Outcome parseWith(Args args, Declare declare) {
    return parseWith(std::move(args), declare, [](ZVCmdLine&) {});
}

// The second line, which points to -h, belongs to usage errors only; configErrorText has no such
// hint, as the program's user cannot mend a wrong declaration.
std::string usageErrorText(const std::string& message) {
    return "prog usage error: " + message + "\nUse -h or -help for list of options.\n\n";
}

std::string configErrorText(const std::string& message) {
    return "prog ZVCmdLine configuration error: " + message + "\n";
}

// Options have a short and a long name, and either one finds them. Error messages use the long
// name where there is one, so a bad value after -si is reported for -signed.
void declareAllKinds(ZVCmdLine& c) {
    c.addBool("b", "boolean", "a bool", false);
    c.addSint("si", "signed", "a signed int", false);
    c.addUint("ui", "unsigned", "an unsigned int", false);
    c.addFloat("fl", "float", "a float", false);
    c.addString("st", "string", "a string", false);
}

TEST(ZVCmdLineValues, AcceptedValuesOfEveryKind) {
    struct Case {
        const char* option;
        const char* text;
        // One double serves every kind: it holds each 32-bit integer exactly, so the limits
        // 4294967295 and -2147483648 can be compared with plain equality.
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"b", "T", 1},
        {"b", "true", 1},
        {"b", "FALSE", 0},
        {"b", "f", 0},
        {"si", "-12", -12},
        {"si", "+7", 7},
        {"si", "2147483647", 2147483647.0},
        {"si", "-2147483648", -2147483648.0},
        {"ui", "4294967295", 4294967295.0},
        {"ui", "0", 0},
        {"fl", "-1.5", -1.5},
        {"fl", "10.5", 10.5},
        {"fl", "1e3", 1000},
        {"fl", "-inf", -inf},
        {"fl", "Inf", inf},
        {"fl", "+INF", inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.text);
        // No case expects -999, so a check that never ran cannot pass for a correct value.
        double got = -999;
        // The temporary string lives until the end of the full expression, and Args copies its
        // text, so the c_str pointer is not kept.
        Outcome outcome = parseWith(Args{std::string("-").append(c.option).c_str(), c.text},
                                    declareAllKinds, [&](ZVCmdLine& cmd) {
                                        std::string name = c.option;
                                        if (name == "b") {
                                            got = cmd.getBool("b");
                                        } else if (name == "si") {
                                            // Signed and float values are fetched by long name
                                            // though given by short name, which shows that both
                                            // lead to the same option.
                                            got = cmd.getSint("signed");
                                        } else if (name == "ui") {
                                            got = cmd.getUint("ui");
                                        } else {
                                            got = cmd.getFloat("float");
                                        }
                                    });
        EXPECT_EQ(outcome.exitStatus, -1) << outcome.err;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ZVCmdLineValues, MalformedValuesAreUsageErrors) {
    struct Case {
        const char* option;
        const char* text;
        const char* message;
    };
    // The whole text has to be a value: "12abc" and " 5" are refused rather than read in part.
    // Range is checked too, so 2147483648 is one too large for a signed value, and -1 does not
    // wrap to 4294967295 for an unsigned one. 1e999 overflows a double and is an error, although a
    // written "Inf" is accepted.
    const Case cases[] = {
        {"b", "tomato", "expected bool argument (got tomato)"},
        {"b", "", "expected bool argument (got )"},
        {"b", "yes", "expected bool argument (got yes)"},
        {"si", "abc", "expected SIGNED-INT argument for option -signed (got abc)"},
        {"si", "12abc", "expected SIGNED-INT argument for option -signed (got 12abc)"},
        {"si", "", "expected SIGNED-INT argument for option -signed (got )"},
        {"si", "2147483648", "expected SIGNED-INT argument for option -signed (got 2147483648)"},
        {"si", " 5", "expected SIGNED-INT argument for option -signed (got  5)"},
        {"ui", "-1", "expected UNSIGNED-INT argument for option -unsigned (got -1)"},
        {"ui", "4294967296",
         "expected UNSIGNED-INT argument for option -unsigned (got 4294967296)"},
        {"fl", "", "expected FLOAT argument for option -float (got )"},
        {"fl", "1,5", "expected FLOAT argument for option -float (got 1,5)"},
        {"fl", "nan", "expected FLOAT argument for option -float (got nan)"},
        {"fl", "I", "expected FLOAT argument for option -float (got I)"},
        {"fl", "1e999", "expected FLOAT argument for option -float (got 1e999)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " '" + c.text + "'");
        Outcome outcome =
            parseWith(Args{std::string("-").append(c.option).c_str(), c.text}, declareAllKinds);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, usageErrorText(c.message));
        // Usage errors go to stderr alone, so piped standard output stays empty.
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(ZVCmdLineValues, NumbersAreReadInTheCLocaleWhateverTheProcessLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no comma locale on this machine";
    }
    // Under a comma locale a locale-dependent conversion would stop at the point and read 10 from
    // "10.5". The starting value 0 differs from both.
    double got = 0;
    Outcome outcome = parseWith(Args{"-fl", "10.5"}, declareAllKinds,
                                [&](ZVCmdLine& cmd) { got = cmd.getFloat("fl"); });
    EXPECT_EQ(outcome.exitStatus, -1) << outcome.err;
    EXPECT_EQ(got, 10.5);
}

TEST(ZVCmdLineValues, RequestedCountsCollectValuesAsDeclared) {
    // The last argument of the array declarations is the number of values: -1 takes one per
    // occurrence and gathers them, 2 takes exactly two each time, and 0 takes everything to the
    // end of the line. A plain option takes one value, and a repeated one keeps the last.
    auto declare = [](ZVCmdLine& c) {
        c.addString("s", nullptr, "one string", false);
        c.addSintArray("each", nullptr, "one per occurrence", false, -1);
        c.addFloatArray("two", nullptr, "exactly two", false, 2);
        c.addStringArray("rest", nullptr, "everything left", false, 0);
    };
    // Traced through: -s ends as "b"; -each gathers 1, -2 and 3, with "-2" taken as a value
    // despite its dash; the second -two replaces 1 and 2 by 3 and 4. After -rest even "-y" is a
    // value and not an unknown switch.
    Outcome outcome = parseWith(Args{"-s", "a", "-each", "1", "-two", "1", "2", "-s", "b", "-each",
                                     "-2", "-two", "3", "4", "-each", "3", "-rest", "x", "-y"},
                                declare, [](ZVCmdLine& cmd) {
                                    EXPECT_STREQ(cmd.getString("s"), "b");
                                    int32_t count = 0;
                                    const int32_t* each = cmd.getSintArray("each", &count);
                                    ASSERT_EQ(count, 3);
                                    EXPECT_EQ(each[0], 1);
                                    EXPECT_EQ(each[1], -2);
                                    EXPECT_EQ(each[2], 3);
                                    const double* two = cmd.getFloatArray("two", &count);
                                    ASSERT_EQ(count, 2);
                                    EXPECT_EQ(two[0], 3.0);
                                    EXPECT_EQ(two[1], 4.0);
                                    const char* const* rest = cmd.getStringArray("rest", &count);
                                    ASSERT_EQ(count, 2);
                                    EXPECT_STREQ(rest[0], "x");
                                    EXPECT_STREQ(rest[1], "-y");
                                });
    EXPECT_EQ(outcome.exitStatus, -1) << outcome.err;
}

TEST(ZVCmdLineValues, CountZeroLastIsPresentWithoutValuesAndAbsentOptionsGiveZero) {
    auto declare = [](ZVCmdLine& c) {
        c.addStringArray("rest", nullptr, "everything left", false, 0);
        c.addSint("n", nullptr, "a number", false);
        c.addString("s", nullptr, "a string", false);
    };
    Outcome outcome = parseWith(Args{"-rest"}, declare, [](ZVCmdLine& cmd) {
        // Starting from -1 shows that the getter really writes the count, also when there are no
        // values.
        int32_t count = -1;
        EXPECT_TRUE(cmd.isPresent("rest"));
        cmd.getStringArray("rest", &count);
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(cmd.isPresent("n"));
        // An absent number reads as 0, the same as a given 0, so isPresent is needed to tell them
        // apart. Absent strings and arrays give a null pointer.
        EXPECT_EQ(cmd.getSint("n"), 0);
        EXPECT_EQ(cmd.getString("s"), nullptr);
        EXPECT_EQ(cmd.getSintArray("n"), nullptr);
    });
    EXPECT_EQ(outcome.exitStatus, -1) << outcome.err;
}

// --- errors in the user's arguments ---

TEST(ZVCmdLineErrors, UsageErrorsOfTheArgumentVector) {
    auto declare = [](ZVCmdLine& c) {
        c.addString("i", "inputFile", "input", true);
        c.addFloatArray("two", nullptr, "exactly two", false, 2);
        c.addBool("b", nullptr, "a bool", false);
    };
    struct Case {
        Args args;
        std::string message;
    };
    // "-i x" satisfies the required option in the first six cases, so that the other mistake is
    // the one reported. With "-zz 5" the stray 5 is reported rather than the unknown switch. The
    // array is not const because the loop moves from it: std::move on a const element would copy
    // the Args, and the copy's pointers would refer to the original strings.
    Case cases[] = {
        {Args{"-i", "x", "-zz"}, "unrecognized switch -zz"},
        {Args{"-i", "x", "--help"}, "unrecognized switch --help"},
        {Args{"-i", "x", "-zz", "5"}, "extra arguments found (5 ...)"},
        {Args{"-i", "x", "bare"}, "extra arguments found (bare ...)"},
        {Args{"-i", "x", "-two", "1"}, "not enough arguments for option -two"},
        {Args{"-i", "x", "-b"}, "not enough arguments for option -b"},
        {Args{"-i"}, "not enough arguments for option -inputFile"},
        {Args{}, "required switch -inputFile not present"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome outcome = parseWith(std::move(c.args), declare);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, usageErrorText(c.message));
    }
}

TEST(ZVCmdLineErrors, RequiredExtraArgumentIsNamedAsSuch) {
    auto declare = [](ZVCmdLine& c) {
        c.addStringArray("files", nullptr, "the files", true, -1);
        // setExtra sends bare arguments to an option that was declared before; an unknown name is
        // a configuration error. The option then has no switch to name, so its absence is reported
        // as missing arguments. With the count -1, "a" and "b" are both gathered.
        c.setExtra("files");
    };
    Outcome missing = parseWith(Args{}, declare);
    EXPECT_EQ(missing.err, usageErrorText("required files argument(s) not present"));
    Outcome given = parseWith(Args{"a", "b"}, declare, [](ZVCmdLine& cmd) {
        int32_t count = 0;
        const char* const* files = cmd.getStringArray("files", &count);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(files[1], "b");
    });
    EXPECT_EQ(given.exitStatus, -1) << given.err;
}

TEST(ZVCmdLineErrors, StandardOptionsEndTheRunBeforeArgumentErrorsAreReported) {
    auto declare = [](ZVCmdLine& c) { c.addString("i", nullptr, "input", true); };
    // Two errors are present here, an unknown switch and the missing -i, yet -h wins: status 0,
    // nothing on stderr and the usage on stdout.
    Outcome usage = parseWith(Args{"-h", "-unknown"}, declare);
    EXPECT_EQ(usage.exitStatus, 0);
    EXPECT_EQ(usage.err, "");
    EXPECT_EQ(usage.out, "Usage: prog [-h] [-help] [-v] [-credits] -i STRING \nshort text\n");

    Outcome version = parseWith(Args{"-version"}, declare);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "(no version info)\n");
}

TEST(ZVCmdLineErrors, DeclarationMistakesAreConfigurationErrors) {
    struct Case {
        void (*declare)(ZVCmdLine&);
        std::string message;
    };
    // The standard options -h, -help, -v and -credits exist before declare runs, together with the
    // alternative names -? and -version, so reusing one of them is a clash. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const Case cases[] = {
        {[](ZVCmdLine& c) { c.addFlag("h", nullptr, "again"); }, "switch name -h is not unique"},
        {[](ZVCmdLine& c) { c.addFlag("x", "?", "again"); }, "switch name -? is not unique"},
        {[](ZVCmdLine& c) { c.addFlag(nullptr, nullptr, "x"); },
         "no option name set (Option ctor)"},
        {[](ZVCmdLine& c) { c.addFlag("x", nullptr, nullptr); },
         "no description set (Option ctor)"},
        {[](ZVCmdLine& c) { c.setExtra("nope"); }, "option nope invalid"},
        {[](ZVCmdLine& c) { c.setExtra("help"); },
         "option help is of type Flag, can't be declared Extra"},
        {[](ZVCmdLine& c) {
             // Only one option can receive the bare arguments. The message names the holder,
             // alpha, by its long name and not the second option that was refused.
             c.addString("a", "alpha", "x", false);
             c.addString("b", nullptr, "x", false);
             c.setExtra("a");
             c.setExtra("b");
         },
         "setExtra already declared for option alpha"},
        {[](ZVCmdLine& c) { c.setHidden("nope"); }, "option nope invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome outcome = parseWith(Args{}, c.declare);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, configErrorText(c.message));
    }
}

TEST(ZVCmdLineErrors, QueriesOfUnknownNamesOrWrongTypesAreConfigurationErrors) {
    struct Case {
        void (*query)(ZVCmdLine&);
        std::string message;
    };
    // Types are checked even for an option that was not given: -s is absent from the arguments,
    // yet asking for it as a number is an error. An unknown name is also an error for isPresent,
    // not simply false.
    const Case cases[] = {
        {[](ZVCmdLine& c) { c.getString("help"); },
         "wrong type used for getting value of option help"},
        // Only the configuration error of the query matters, not its value.
        {[](ZVCmdLine& c) { (void)c.getSint("s"); },
         "wrong type used for getting value of option string"},
        {[](ZVCmdLine& c) { c.getFlag("s"); },
         "wrong type used for getting value of option string"},
        {[](ZVCmdLine& c) { c.isPresent("nope"); }, "switch name -nope invalid"},
        {[](ZVCmdLine& c) { c.getFloat("pair"); }, "got more than one arg from FLOAT option pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The arguments themselves are valid, so parsing succeeds and the error can come only from
        // the query.
        Outcome outcome = parseWith(
            Args{"-pair", "1", "2"},
            [](ZVCmdLine& cmd) {
                cmd.addString("s", "string", "x", false);
                cmd.addFloatArray("pair", nullptr, "two", false, 2);
            },
            c.query);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, configErrorText(c.message));
    }
}

// --- output ---

TEST(ZVCmdLineOutput, UsageAndHelpShowSyntaxAndLeaveHiddenOptionsOut) {
    auto declare = [](ZVCmdLine& c) {
        c.setVersionText("1.2");
        c.addString("i", "inputFile", "input file", true);
        // The value count decides the syntax shown: 2 gives numbered placeholders FLOAT0 FLOAT1, 0
        // gives a plural with dots, and -1 gives a star. Options that are not required stand in
        // brackets.
        c.addFloatArray("xy", nullptr, "a point", false, 2);
        c.addUintArray("many", nullptr, "numbers", false, 0);
        c.addSintArray("each", nullptr, "repeatable", false, -1);
        c.addBool("b", nullptr, "a bool", false);
        c.addFlag("secret", nullptr, "not shown");
        c.setHidden("secret");
    };
    // -? acts as -h. The hidden switch is accepted but missing from the text, and the required -i
    // may be left out because usage ends the run first.
    Outcome usage = parseWith(Args{"-?", "-secret"}, declare);
    EXPECT_EQ(usage.exitStatus, 0);
    EXPECT_EQ(usage.out, "Usage: prog [-h] [-help] [-v] [-credits] -i STRING [-xy FLOAT0 FLOAT1] "
                         "[-many UNSIGNED-INTs...] [-each SIGNED-INT*] [-b BOOL] \nshort text\n");

    Outcome help = parseWith(Args{"-help"}, declare);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out, "prog: 1.2\n"
                        "long text\n"
                        "\n  -h or -?\n  show short usage message\n"
                        "\n  -help\n  show detailed usage message\n"
                        "\n  -v or -version\n  show version information\n"
                        "\n  -credits\n  show credits and copyrights\n"
                        "\n  -i or -inputFile STRING\n  [required]\n  input file\n"
                        "\n  -xy FLOAT0 FLOAT1\n  a point\n"
                        "\n  -many UNSIGNED-INTs...\n  numbers\n"
                        "\n  -each SIGNED-INT*\n  repeatable\n"
                        "\n  -b BOOL\n  a bool\n"
                        "\n");
}

TEST(ZVCmdLineOutput, VersionWithNumbersPrintsVersionAndBuildLines) {
    Outcome outcome =
        parseWith(Args{"-v"}, [](ZVCmdLine& c) { c.setVersion(9, 5, 4, 5047, "Yur_5011_br"); });
    EXPECT_EQ(outcome.exitStatus, 0);
    // The four numbers and the text are joined by dots. Only the start is compared, as the rest of
    // the build line depends on the build; the check below for 64 bits holds on a 64-bit build
    // only.
    EXPECT_EQ(outcome.out.rfind("Version 9.5.4.5047.Yur_5011_br\nBuilt ", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find(", 64 bits)\n"), std::string::npos) << outcome.out;
}

TEST(ZVCmdLineOutput, HiddenOptionStillParsesAndSecretValuesAreMasked) {
    Outcome outcome = parseWith(
        Args{"-pwd", "hunter2", "-name", "x", "-hid"},
        [](ZVCmdLine& c) {
            c.addString("pwd", "password", "password", false);
            c.addString("name", nullptr, "name", false);
            c.addFlag("hid", nullptr, "hidden flag");
            c.setHidden("hid");
            // The option is marked by its long name but masked where it was given as -pwd. Masking
            // affects only maskedArguments and dump; getString still returns the real value.
            c.setSecret("password");
        },
        [](ZVCmdLine& cmd) {
            EXPECT_TRUE(cmd.isPresent("hid"));
            EXPECT_TRUE(cmd.isHidden("hid"));
            EXPECT_STREQ(cmd.getString("password"), "hunter2");
            std::vector<std::string> masked = cmd.maskedArguments();
            std::vector<std::string> expected = {"prog", "-pwd", "***", "-name", "x", "-hid"};
            EXPECT_EQ(masked, expected);
            // Ends the capture begun by parseWith and opens a new one, so that the outcome holds
            // the output of dump alone. The order matters, as only one stdout capture can be open
            // at a time; parseWith closes the second one.
            testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            cmd.dump();
        });
    EXPECT_EQ(outcome.exitStatus, -1) << outcome.err;
    EXPECT_EQ(outcome.out.find("hunter2"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("***"), std::string::npos);
}

} // namespace
