/*
 * Declares, parses, checks and prints the options of a console program. The add methods build
 * Option objects that the command line owns; parse walks argv, finds the option for a switch by
 * its short or long name and lets it take its own values through a shared cursor. The getters look
 * an option up by name, check its type tag and cast to the matching class. A user's mistakes go to
 * usageError, mistakes in the program's calls to configurationError; both end in callExit, which
 * does not return, so the code after them relies on the checked condition.
 */
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <strings.h>
#include <type_traits>

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

namespace {

// Stands in for a null text, since passing null to a printf %s is undefined.
const char* nonNull(const char* text) {
    return text != nullptr ? text : "";
}

bool equalsIgnoringCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// Whole-text, C-locale conversions. Each returns false when the text is not
// exactly one number of the type.
bool parseSint32(const char* text, int32_t* value) {
    const char* first = text;
    const char* last = text + std::strlen(text);
    // from_chars does not accept a plus sign, so it is skipped here. It does accept a minus sign,
    // so "+-5" has to be refused by hand.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return false;
        }
    }
    // Read into 64 bits and narrowed after a range check: 2147483648 parses, but is one above the
    // largest int32_t and is refused. A number too long even for 64 bits is reported through
    // error.
    int64_t wide = 0;
    auto [end, error] = std::from_chars(first, last, wide, 10);
    // end != last refuses trailing text, as in "12x", where parsing stops after the 2. An empty
    // text or a lone plus sign leaves first == last.
    if (first == last || error != std::errc() || end != last ||
        wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *value = static_cast<int32_t>(wide);
    return true;
}

// Needs no test for a minus sign, unlike parseSint32: from_chars refuses one for unsigned types,
// so "-1" and "+-1" both fail. 4294967296 fits the 64-bit value but fails the range check.
bool parseUint32(const char* text, uint32_t* value) {
    const char* first = text;
    const char* last = text + std::strlen(text);
    if (first != last && *first == '+') {
        ++first;
    }
    uint64_t wide = 0;
    auto [end, error] = std::from_chars(first, last, wide, 10);
    if (first == last || error != std::errc() || end != last ||
        wide > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    *value = static_cast<uint32_t>(wide);
    return true;
}

// Takes infinity only in the spellings tested first, in upper or lower case. from_chars would also
// read "nan" and "infinity", which the isfinite test then refuses; "1e999" fails as out of range.
// The decimal separator is a point whatever the locale.
bool parseDouble(const char* text, double* value) {
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "+inf")) {
        *value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (equalsIgnoringCase(text, "-inf")) {
        *value = -std::numeric_limits<double>::infinity();
        return true;
    }
    const char* first = text;
    const char* last = text + std::strlen(text);
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return false;
        }
    }
    double parsed = 0.0;
    auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (first == last || error != std::errc() || end != last || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// Gives OptionArray the name of a value type for usage texts, its parser and its printer. The
// general template has no body, so an unsupported type does not compile.
template <typename T>
struct ValueTraits;

template <>
struct ValueTraits<int32_t> {
    static constexpr const char* kSyntax = "SIGNED-INT";
    static bool parse(const char* text, int32_t* value) { return parseSint32(text, value); }
    static void print(int32_t value) { std::printf(" %d", value); }
};

template <>
struct ValueTraits<uint32_t> {
    static constexpr const char* kSyntax = "UNSIGNED-INT";
    static bool parse(const char* text, uint32_t* value) { return parseUint32(text, value); }
    static void print(uint32_t value) { std::printf(" %u", value); }
};

template <>
struct ValueTraits<double> {
    static constexpr const char* kSyntax = "FLOAT";
    static bool parse(const char* text, double* value) { return parseDouble(text, value); }
    static void print(double value) { std::printf(" %f", value); }
};

template <>
struct ValueTraits<const char*> {
    static constexpr const char* kSyntax = "STRING";
    // Keeps the pointer, not a copy, so argv must stay alive as long as the option is read. An
    // empty text is accepted too.
    static bool parse(const char* text, const char** value) {
        *value = text;
        return true;
    }
    static void print(const char* value) { std::printf(" %s", value); }
};

} // namespace

// ---------------------------------------------------------------------------
// Option kinds

ZVCmdLine::Option::Option(ZVCmdLine* owner, const char* shortName, const char* longName,
                          const char* description, bool isRequired, OptionType type)
    : owner_(owner), shortName_(shortName), longName_(longName), isRequired_(isRequired),
      description_(description), type_(type) {
    // findOption compares short names without a null test, so an option must have one. The long
    // name may be null.
    if (shortName == nullptr) {
        owner->configurationError("no option name set (Option ctor)");
    }
    if (description == nullptr) {
        owner->configurationError("no description set (Option ctor)");
    }
}

ZVCmdLine::Option::~Option() = default;

// Messages name the option by this, so a user who typed the short name may see the long one in the
// error.
const char* ZVCmdLine::Option::getDisplayName() const {
    return longName_ != nullptr ? longName_ : shortName_;
}

// An option without values: giving the switch is what makes it true. parseValues leaves the cursor
// where it is.
class ZVCmdLine::OptionFlag : public Option {
public:
    OptionFlag(ZVCmdLine* owner, const char* shortName, const char* longName,
               const char* description)
        : Option(owner, shortName, longName, description, false, Flag) {}

    [[nodiscard]] int32_t getNumValues() const override { return 0; }
    void parseValues(int*, int, char**) override {
        value_ = true;
        isPresent_ = true;
    }
    void printValue() const override { std::printf(" %s", value_ ? "true" : "false"); }
    void printArgSyntax() const override {}

    bool value() const { return value_; }

private:
    bool value_ = false;
};

// Takes one word, t, true, f or false in upper or lower case, and moves the cursor past it. An
// option that was not given also reads as false; isPresent tells the two apart.
class ZVCmdLine::OptionBool : public Option {
public:
    OptionBool(ZVCmdLine* owner, const char* shortName, const char* longName,
               const char* description, bool isRequired)
        : Option(owner, shortName, longName, description, isRequired, Bool) {}

    [[nodiscard]] int32_t getNumValues() const override { return 1; }
    void parseValues(int* cursor, int argc, char** argv) override {
        // The switch may have been the last argument; reading on would compare the null pointer
        // that ends argv.
        if (*cursor >= argc) {
            owner_->usageError("not enough arguments for option -%s", getDisplayName());
        }
        const char* text = argv[*cursor];
        if (equalsIgnoringCase(text, "t") || equalsIgnoringCase(text, "true")) {
            value_ = true;
        } else if (equalsIgnoringCase(text, "f") || equalsIgnoringCase(text, "false")) {
            value_ = false;
        } else {
            owner_->usageError("expected bool argument (got %s)", text);
        }
        ++*cursor;
        isPresent_ = true;
    }
    void printValue() const override { std::printf(" %s", value_ ? "true" : "false"); }
    void printArgSyntax() const override { std::printf(" BOOL"); }

    bool value() const { return value_; }

private:
    bool value_ = false;
};

// Holds the values of one numeric or string option. requestedCount_ decides what each occurrence
// takes: a positive number takes exactly that many arguments, 0 takes the rest of the command
// line, and a negative number takes one and adds it to those of earlier occurrences. kType is the
// tag the getters compare before they cast to this class, so T and kType must be paired as in the
// aliases below.
template <typename T, ZVCmdLine::OptionType kType>
class ZVCmdLine::OptionArray : public Option {
public:
    OptionArray(ZVCmdLine* owner, const char* shortName, const char* longName,
                const char* description, bool isRequired, int32_t requestedCount)
        : Option(owner, shortName, longName, description, isRequired, kType),
          requestedCount_(requestedCount) {}

    [[nodiscard]] int32_t getNumValues() const override {
        return static_cast<int32_t>(values_.size());
    }
    [[nodiscard]] int32_t getRequestedCount() const { return requestedCount_; }
    bool wasParsed() const { return parsed_; }
    const std::vector<T>& values() const { return values_; }

    void parseValues(int* cursor, int argc, char** argv) override {
        // The cursor stands at the first value; with argc 6 and the cursor at 4, two arguments are
        // available. Arguments are taken as they come, so -5 after a switch is read as a number
        // and not looked up as an option.
        int available = argc - *cursor;
        int take = 0;
        if (requestedCount_ < 0) {
            take = 1;
        } else if (requestedCount_ == 0) {
            // This takes later switches as values too, so such an option has to come last on the
            // command line.
            take = available;
        } else {
            take = requestedCount_;
        }
        if (take > available) {
            owner_->usageError("not enough arguments for option -%s", getDisplayName());
        }
        // Gathered here first, so that values_ and valueTexts_ change only after all the texts
        // have parsed.
        std::vector<T> parsed;
        parsed.reserve(static_cast<size_t>(take));
        for (int i = 0; i < take; ++i) {
            const char* text = argv[*cursor + i];
            T value{};
            if (!ValueTraits<T>::parse(text, &value)) {
                owner_->usageError("expected %s argument for option -%s (got %s)",
                                   ValueTraits<T>::kSyntax, getDisplayName(), text);
            }
            parsed.push_back(value);
        }
        // A repeated switch replaces the earlier values unless the count is negative. With count
        // 1, "-n 3 -n 4" leaves 4; with count -1 it leaves 3 and 4.
        if (requestedCount_ >= 0) {
            values_.clear();
            valueTexts_.clear();
        }
        values_.insert(values_.end(), parsed.begin(), parsed.end());
        // Keeps one text per value at the same index; invalidValue relies on this to quote what
        // the user typed.
        valueTexts_.insert(valueTexts_.end(), argv + *cursor, argv + *cursor + take);
        *cursor += take;
        parsed_ = true;
        isPresent_ = true;
    }

    void printValue() const override {
        for (const T& value : values_) {
            ValueTraits<T>::print(value);
        }
    }

    // For FLOAT the forms are "FLOATs..." for count 0, "FLOAT" for 1, "FLOAT*" for a negative
    // count and "FLOAT0 FLOAT1" for 2.
    void printArgSyntax() const override {
        const char* syntax = ValueTraits<T>::kSyntax;
        if (requestedCount_ == 0) {
            std::printf(" %ss...", syntax);
        } else if (requestedCount_ == 1) {
            std::printf(" %s", syntax);
        } else if (requestedCount_ < 0) {
            std::printf(" %s*", syntax);
        } else {
            for (int32_t i = 0; i < requestedCount_; ++i) {
                std::printf(" %s%d", syntax, i);
            }
        }
    }

private:
    int32_t requestedCount_;
    std::vector<T> values_;
    bool parsed_ = false;
};

namespace {
using SintOption = ZVCmdLine::OptionArray<int32_t, ZVCmdLine::SintArray>;
using UintOption = ZVCmdLine::OptionArray<uint32_t, ZVCmdLine::UintArray>;
using FloatOption = ZVCmdLine::OptionArray<double, ZVCmdLine::FloatArray>;
using StringOption = ZVCmdLine::OptionArray<const char*, ZVCmdLine::String>;
} // namespace

// ---------------------------------------------------------------------------
// Construction and declaration

ZVCmdLine::ZVCmdLine(const char* appName, const char* appDescShort, const char* appDescLong,
                     bool usingStandardOptions)
    : appName_(appName), appDescShort_(appDescShort), appDescLong_(appDescLong),
      usingStandardOptions_(usingStandardOptions), exitFunction_(&std::exit) {
    // The name becomes an empty text first because configurationError prints it.
    if (appName_ == nullptr) {
        appName_ = "";
        configurationError("app name not set (ZVCmdLine ctor)");
    }
    if (appDescShort_ == nullptr) {
        configurationError("app short desc not set (ZVCmdLine ctor)");
    }
    if (appDescLong_ == nullptr) {
        configurationError("app long desc not set (ZVCmdLine ctor)");
    }
    // Declared before the program's own options, so addOption refuses a later name that repeats
    // one of these. parse asks for the first by its long name, "?".
    if (usingStandardOptions_) {
        addFlag("h", "?", "show short usage message");
        addFlag("help", nullptr, "show detailed usage message");
        addFlag("v", "version", "show version information");
        addFlag("credits", nullptr, "show credits and copyrights");
    }
}

// options_ holds plain pointers that the command line owns. extraOption_ points to one of them and
// must not be deleted as well.
ZVCmdLine::~ZVCmdLine() {
    for (Option* option : options_) {
        delete option;
    }
}

namespace {
// Allocates an option; a failed allocation is status 8 as an exception.
template <typename T, typename... Args>
std::unique_ptr<T> makeOption(Args&&... args) {
    T* option = new (std::nothrow) T(std::forward<Args>(args)...);
    if (option == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return std::unique_ptr<T>(option);
}
} // namespace

// The option gets this as its owner so that it can report errors. release hands over a raw
// pointer, which addOption takes into ownership at once.
void ZVCmdLine::addFlag(const char* shortName, const char* longName, const char* description) {
    addOption(makeOption<OptionFlag>(this, shortName, longName, description).release());
}

void ZVCmdLine::addBool(const char* shortName, const char* longName, const char* description,
                        bool isRequired) {
    addOption(makeOption<OptionBool>(this, shortName, longName, description, isRequired).release());
}

// A single value is an array of count 1, here and in the three methods that follow; getSingleValue
// reads it back and expects exactly one value.
void ZVCmdLine::addSint(const char* shortName, const char* longName, const char* description,
                        bool isRequired) {
    addSintArray(shortName, longName, description, isRequired, 1);
}

void ZVCmdLine::addUint(const char* shortName, const char* longName, const char* description,
                        bool isRequired) {
    addUintArray(shortName, longName, description, isRequired, 1);
}

void ZVCmdLine::addFloat(const char* shortName, const char* longName, const char* description,
                         bool isRequired) {
    addFloatArray(shortName, longName, description, isRequired, 1);
}

void ZVCmdLine::addString(const char* shortName, const char* longName, const char* description,
                          bool isRequired) {
    addStringArray(shortName, longName, description, isRequired, 1);
}

void ZVCmdLine::addSintArray(const char* shortName, const char* longName, const char* description,
                             bool isRequired, int32_t count) {
    addOption(makeOption<SintOption>(this, shortName, longName, description, isRequired, count)
                  .release());
}

void ZVCmdLine::addUintArray(const char* shortName, const char* longName, const char* description,
                             bool isRequired, int32_t count) {
    addOption(makeOption<UintOption>(this, shortName, longName, description, isRequired, count)
                  .release());
}

void ZVCmdLine::addFloatArray(const char* shortName, const char* longName, const char* description,
                              bool isRequired, int32_t count) {
    addOption(makeOption<FloatOption>(this, shortName, longName, description, isRequired, count)
                  .release());
}

void ZVCmdLine::addStringArray(const char* shortName, const char* longName, const char* description,
                               bool isRequired, int32_t count) {
    addOption(makeOption<StringOption>(this, shortName, longName, description, isRequired, count)
                  .release());
}

// Takes ownership of the option and returns its index in options_. Both names are checked against
// the short and long names declared so far, so that one word cannot stand for two options.
int32_t ZVCmdLine::addOption(Option* option) {
    std::unique_ptr<Option> owned(option);
    if (findOption(option->getShortName()) != nullptr) {
        configurationError("switch name -%s is not unique", option->getShortName());
    }
    if (option->getLongName() != nullptr && findOption(option->getLongName()) != nullptr) {
        configurationError("switch name -%s is not unique", option->getLongName());
    }
    try {
        // Room is made in steps of 64: at size 0 for 64 options, at size 64 for 128. In between,
        // push_back finds room and does not reallocate.
        if (options_.size() % 64 == 0) {
            options_.reserve(options_.size() + 64);
        }
        options_.push_back(owned.get());
    } catch (const std::bad_alloc&) {
        configurationError("could not grow the options array");
    }
    // From here options_ owns the pointer. Giving it up before push_back has succeeded would leave
    // the option without an owner.
    owned.release();
    return static_cast<int32_t>(options_.size() - 1);
}

// Compares names exactly, case included, without the leading dash. A null or unknown name gives
// null, so that callers can decide whether it is the user's mistake or the program's.
ZVCmdLine::Option* ZVCmdLine::findOption(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (Option* option : options_) {
        if (std::strcmp(option->getShortName(), name) == 0 ||
            (option->getLongName() != nullptr && std::strcmp(option->getLongName(), name) == 0)) {
            return option;
        }
    }
    return nullptr;
}

// Does not return null: an undeclared name is a mistake in the program and ends it with a
// configuration error.
ZVCmdLine::Option* ZVCmdLine::getOption(const char* name) {
    Option* option = findOption(name);
    if (option == nullptr) {
        configurationError("switch name -%s invalid", nonNull(name));
    }
    return option;
}

// Names the one option that takes arguments given without a switch. parse still accepts its switch
// as well.
void ZVCmdLine::setExtra(const char* name) {
    if (extraOption_ != nullptr) {
        configurationError("setExtra already declared for option %s",
                           extraOption_->getDisplayName());
    }
    Option* option = findOption(name);
    if (option == nullptr) {
        configurationError("option %s invalid", nonNull(name));
    }
    // A flag consumes no argument, so parse would stay at the same argument forever.
    if (option->getType() == Flag) {
        configurationError("option %s is of type Flag, can't be declared Extra", name);
    }
    option->isExtra_ = true;
    extraOption_ = option;
}

// Leaves the option out of the usage and help lists. parse still accepts it, and printOptionHelp
// and dump still show it.
void ZVCmdLine::setHidden(const char* name) {
    Option* option = findOption(name);
    if (option == nullptr) {
        configurationError("option %s invalid", nonNull(name));
    }
    option->isHidden_ = true;
}

// Makes maskedArguments and dump show "***" for the option's values. Parsing and the getters are
// not affected.
void ZVCmdLine::setSecret(const char* name) {
    Option* option = findOption(name);
    if (option == nullptr) {
        configurationError("option %s invalid", nonNull(name));
    }
    option->isSecret_ = true;
}

// Stores both texts as copies, so branch need not outlive the call. The numbers 2, 1, 0, 35 and
// the branch "main" give "2.1.0.35.main"; a text of more than 255 characters is cut.
void ZVCmdLine::setVersion(int32_t major, int32_t minor, int32_t revision, int32_t build,
                           const char* branch) {
    char text[256];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d.%s", major, minor, revision, build,
                  nonNull(branch));
    versionText_ = text;
#ifdef NDEBUG
    const char* configuration = "release";
#else
    const char* configuration = "debug";
#endif
    // The date and time are those at which this source file was compiled, not those of linking the
    // program. Pointers of 8 bytes give 8 * 8 = 64 bits.
    std::snprintf(text, sizeof(text), "Built %s %s (%s, %d bits)", __DATE__, __TIME__,
                  configuration, static_cast<int>(sizeof(void*) * 8));
    buildText_ = text;
    versionSet_ = true;
}

// Replaces what setVersion stored. With versionSet_ false, parse and printHelp print the text as
// given, without the word "Version" before it.
void ZVCmdLine::setVersionText(const char* text) {
    versionText_ = text != nullptr ? text : "(no version info)";
    buildText_.clear();
    versionSet_ = false;
}

// ---------------------------------------------------------------------------
// Parsing

void ZVCmdLine::parse(int argc, char** argv) {
    // Kept for maskedArguments. Only the pointer is stored, so argv must stay alive and unchanged
    // while the command line is used.
    argc_ = argc;
    argv_ = argv;
    const char* unrecognized = nullptr;
    int cursor = 1;
    while (cursor < argc) {
        const char* argument = argv[cursor];
        if (argument[0] == '-') {
            ++cursor;
            Option* option = findOption(argument + 1);
            if (option == nullptr) {
                // Only the first unknown switch is kept, and its error waits until the standard
                // options have been handled, so that "-foo -help" still prints the help.
                if (unrecognized == nullptr) {
                    unrecognized = argument + 1;
                }
                continue;
            }
            // The cursor already stands behind the switch; parseValues moves it past the values it
            // takes.
            option->parseValues(&cursor, argc, argv);
        } else if (extraOption_ != nullptr) {
            // Here the argument itself is the first value, so the cursor has not been moved.
            extraOption_->parseValues(&cursor, argc, argv);
        } else {
            usageError("extra arguments found (%s ...)", argument);
        }
    }

    // Handled before the checks for unknown and missing switches, so that help and version work on
    // an otherwise incomplete command line. If several are given, the short usage wins over the
    // help, and the help over the version.
    if (usingStandardOptions_) {
        if (isPresent("?")) {
            printUsage();
            callExit(0);
        }
        if (isPresent("help")) {
            printHelp();
            callExit(0);
        }
        if (isPresent("version")) {
            if (versionSet_) {
                std::printf("Version %s\n%s\n", versionText_.c_str(), buildText_.c_str());
            } else {
                std::printf("%s\n", versionText_.c_str());
            }
            callExit(0);
        }
    }
    if (unrecognized != nullptr) {
        usageError("unrecognized switch -%s", unrecognized);
    }
    // Checked in order of declaration, so the first missing option is the one reported.
    for (const Option* option : options_) {
        if (option->isRequired() && !option->isPresent()) {
            if (option->isExtra()) {
                usageError("required %s argument(s) not present", option->getDisplayName());
            }
            usageError("required switch -%s not present", option->getDisplayName());
        }
    }
}

// ---------------------------------------------------------------------------
// Queries

bool ZVCmdLine::isPresent(const char* name) {
    // An undeclared name is a configuration error here, not an answer of false.
    return getOption(name)->isPresent();
}

bool ZVCmdLine::isHidden(const char* name) {
    Option* option = findOption(name);
    if (option == nullptr) {
        configurationError("option %s invalid", nonNull(name));
    }
    return option->isHidden();
}

// Returns false when the option was not given. The type test is what makes the static_cast valid.
bool ZVCmdLine::getBool(const char* name) {
    Option* option = getOption(name);
    if (option->getType() != Bool) {
        configurationError("wrong type used for getting value of option %s",
                           option->getDisplayName());
    }
    return static_cast<OptionBool*>(option)->value();
}

bool ZVCmdLine::getFlag(const char* name) {
    Option* option = getOption(name);
    if (option->getType() != Flag) {
        configurationError("wrong type used for getting value of option %s",
                           option->getDisplayName());
    }
    return static_cast<OptionFlag*>(option)->value();
}

// Serves the array getters and getSingleValue. T selects the class to cast to and type is compared
// with the option's tag, so callers must pass a matching pair. An option that was not given yields
// null and a count of 0. The result points into the option and holds until the option is parsed
// again or the command line is destroyed.
template <typename T>
const T* ZVCmdLine::getArrayValues(const char* name, OptionType type, int32_t* count) {
    Option* option = getOption(name);
    if (option->getType() != type) {
        configurationError("wrong type used for getting value of option %s",
                           option->getDisplayName());
    }
    // The option's class matches its type tag, checked above.
    const std::vector<T>* values = nullptr;
    bool parsed = false;
    if constexpr (std::is_same_v<T, int32_t>) {
        auto* concrete = static_cast<SintOption*>(option);
        values = &concrete->values();
        parsed = concrete->wasParsed();
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        auto* concrete = static_cast<UintOption*>(option);
        values = &concrete->values();
        parsed = concrete->wasParsed();
    } else if constexpr (std::is_same_v<T, double>) {
        auto* concrete = static_cast<FloatOption*>(option);
        values = &concrete->values();
        parsed = concrete->wasParsed();
    } else {
        auto* concrete = static_cast<StringOption*>(option);
        values = &concrete->values();
        parsed = concrete->wasParsed();
    }
    if (count != nullptr) {
        *count = parsed ? static_cast<int32_t>(values->size()) : 0;
    }
    if (!parsed) {
        return nullptr;
    }
    // An option of count 0 given with nothing after it is present and empty;
    // callers get a valid pointer with a count of 0.
    static const T kNoValue{};
    return values->empty() ? &kNoValue : values->data();
}

// Reads an option that holds one value. If it was not given the result is T{}, which is 0, 0.0 or
// a null string, so callers ask isPresent where that matters. Another number of values is a
// configuration error, for instance when a switch declared with a negative count was given twice.
template <typename T>
T ZVCmdLine::getSingleValue(const char* name, OptionType type, const char* kindText) {
    int32_t count = 0;
    const T* values = getArrayValues<T>(name, type, &count);
    if (values == nullptr) {
        return T{};
    }
    if (count != 1) {
        configurationError("got more than one arg from %s option %s", kindText, name);
    }
    return values[0];
}

int32_t ZVCmdLine::getSint(const char* name) {
    return getSingleValue<int32_t>(name, SintArray, "SIGNED-INT");
}

uint32_t ZVCmdLine::getUint(const char* name) {
    return getSingleValue<uint32_t>(name, UintArray, "UNSIGNED-INT");
}

double ZVCmdLine::getFloat(const char* name) {
    return getSingleValue<double>(name, FloatArray, "FLOAT");
}

const char* ZVCmdLine::getString(const char* name) {
    return getSingleValue<const char*>(name, String, "STRING");
}

// Without a count the caller must know how many values there are, which holds for an option
// declared with a positive count. For a count of 0 or below, use the overload that reports it.
const int32_t* ZVCmdLine::getSintArray(const char* name) {
    return getArrayValues<int32_t>(name, SintArray, nullptr);
}
const int32_t* ZVCmdLine::getSintArray(const char* name, int32_t* count) {
    return getArrayValues<int32_t>(name, SintArray, count);
}
const uint32_t* ZVCmdLine::getUintArray(const char* name) {
    return getArrayValues<uint32_t>(name, UintArray, nullptr);
}
const uint32_t* ZVCmdLine::getUintArray(const char* name, int32_t* count) {
    return getArrayValues<uint32_t>(name, UintArray, count);
}
const double* ZVCmdLine::getFloatArray(const char* name) {
    return getArrayValues<double>(name, FloatArray, nullptr);
}
const double* ZVCmdLine::getFloatArray(const char* name, int32_t* count) {
    return getArrayValues<double>(name, FloatArray, count);
}
const char* const* ZVCmdLine::getStringArray(const char* name) {
    return getArrayValues<const char*>(name, String, nullptr);
}
const char* const* ZVCmdLine::getStringArray(const char* name, int32_t* count) {
    return getArrayValues<const char*>(name, String, count);
}

// Copies the arguments and then walks argv_ again to replace the values that follow a secret
// switch. For "prog -key abc -n 3", with key a secret option of one value, i is 1 and masked is 1,
// so argument 2 is replaced and the result is "prog -key *** -n 3".
std::vector<std::string> ZVCmdLine::maskedArguments() const {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc_; ++i) {
        arguments.emplace_back(argv_[i]);
    }
    for (int i = 1; i < argc_; ++i) {
        if (argv_[i][0] != '-') {
            continue;
        }
        const Option* option = findOption(argv_[i] + 1);
        if (option == nullptr || !option->isSecret() || option->getType() == Flag) {
            continue;
        }
        int masked = 1;
        if (option->getType() != Bool) {
            int32_t requested = 1;
            switch (option->getType()) {
            case SintArray:
                requested = static_cast<const SintOption*>(option)->getRequestedCount();
                break;
            case UintArray:
                requested = static_cast<const UintOption*>(option)->getRequestedCount();
                break;
            case FloatArray:
                requested = static_cast<const FloatOption*>(option)->getRequestedCount();
                break;
            // Flag and Bool were dealt with above, so what remains is read as a string option.
            default:
                requested = static_cast<const StringOption*>(option)->getRequestedCount();
                break;
            }
            // Repeats the counting of OptionArray::parseValues and has to change together with it.
            // For count 0 with argc_ 6 and i at 2, 6 - 2 - 1 = 3 arguments are masked, those at 3
            // to 5.
            masked = requested < 0 ? 1 : (requested == 0 ? argc_ - i - 1 : requested);
        }
        // The bound on i + j keeps the index inside the list when fewer arguments follow than the
        // option asks for.
        for (int j = 1; j <= masked && i + j < argc_; ++j) {
            arguments[static_cast<size_t>(i + j)] = "***";
        }
        // Steps over the masked values, so that one starting with a dash is not looked up as a
        // switch. The loop's own increment then moves to the next argument.
        i += masked;
    }
    return arguments;
}

// ---------------------------------------------------------------------------
// Output

void ZVCmdLine::printUsage() const {
    std::printf("Usage: %s ", appName_);
    for (const Option* option : options_) {
        if (option->isHidden()) {
            continue;
        }
        // Options that may be left out are put in brackets, and the extra one is shown without its
        // switch. A required string "in" and a flag "q" give "-in STRING [-q]".
        if (!option->isRequired()) {
            std::printf("[");
        }
        if (!option->isExtra()) {
            std::printf("-%s", option->getShortName());
        }
        option->printArgSyntax();
        if (!option->isRequired()) {
            std::printf("]");
        }
        std::printf(" ");
    }
    std::printf("\n%s\n", appDescShort_);
}

void ZVCmdLine::printOptionBlock(const Option& option) const {
    // The extra option is listed without a dash because its values can be given without the
    // switch.
    const char* prefix = option.isExtra() ? "" : "-";
    std::printf("  %s%s", prefix, option.getShortName());
    if (option.getLongName() != nullptr) {
        std::printf(" or %s%s", prefix, option.getLongName());
    }
    option.printArgSyntax();
    std::printf("\n");
    if (option.isRequired()) {
        std::printf("  [required]\n");
    }
    std::printf("  %s\n", option.getDescription());
}

void ZVCmdLine::printHelp() const {
    if (versionSet_) {
        std::printf("%s: Version %s\n%s\n", appName_, versionText_.c_str(), buildText_.c_str());
    } else {
        std::printf("%s: %s\n", appName_, versionText_.c_str());
        if (!buildText_.empty()) {
            std::printf("%s\n", buildText_.c_str());
        }
    }
    std::printf("%s\n", appDescLong_);
    for (const Option* option : options_) {
        if (option->isHidden()) {
            continue;
        }
        std::printf("\n");
        printOptionBlock(*option);
    }
    std::printf("\n");
}

// An unknown name prints nothing and is not an error, unlike in getOption. A hidden option is
// printed.
void ZVCmdLine::printOptionHelp(const char* name) const {
    const Option* option = findOption(name);
    if (option != nullptr) {
        printOptionBlock(*option);
    }
}

void ZVCmdLine::dump() const {
    std::printf("appName: %s\n", appName_);
    std::printf("appDescShort: %s\n", appDescShort_);
    std::printf("appDescLong: %s\n", appDescLong_);
    std::printf("numOptions: %d\n", static_cast<int>(options_.size()));
    std::printf("usingStandardOptions: %s\n", usingStandardOptions_ ? "true" : "false");
    std::printf("argv:");
    // The echo of argv and the value list of each option print the same values, so secrets have to
    // be masked in both places.
    std::vector<std::string> arguments = maskedArguments();
    for (const std::string& argument : arguments) {
        std::printf(" %s", argument.c_str());
    }
    std::printf("\n");
    for (const Option* option : options_) {
        std::printf("option:\n");
        std::printf("  shortName: %s\n", option->getShortName());
        std::printf("  longName: %s\n",
                    option->getLongName() != nullptr ? option->getLongName() : "(none)");
        std::printf("  description: %s\n", option->getDescription());
        std::printf("  isRequired: %s\n", option->isRequired() ? "true" : "false");
        std::printf("  isPresent: %s\n", option->isPresent() ? "true" : "false");
        std::printf("  values:");
        if (option->isSecret() && option->isPresent()) {
            std::printf(" ***");
        } else {
            option->printValue();
        }
        std::printf("\n");
    }
}

namespace {
// The first vsnprintf only measures the text, and works on a copy because the second call reads
// args again. A formatting error or an empty result gives an empty string.
std::string formatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return std::string();
    }
    // One more than the length, for the closing zero that vsnprintf writes: 3 characters need 4,
    // and resize drops the fourth.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}
} // namespace

// Ends every error report and does not return. stdout is flushed first so that earlier output
// comes before the error when both go to the same place. The kind is compared by its text, so
// printError called with the usage kind gets the hint as well.
void ZVCmdLine::printErrorText(const char* kind, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s %s: %s\n", appName_, kind, text.c_str());
    if (std::strcmp(kind, kUsageErrorKind) == 0) {
        std::fprintf(stderr, "Use -h or -help for list of options.\n");
        std::fprintf(stderr, "\n");
    }
    callExit(1);
}

// For values that parsed but that the program refuses. index counts from 0 over the option's
// stored values, and the text shown is the one from argv, not the converted number. An index
// without a text is a configuration error.
void ZVCmdLine::invalidValue(const char* name, int32_t index, const char* reason) {
    const Option* option = getOption(name);
    const std::vector<const char*>& texts = option->getValueTexts();
    if (index < 0 || static_cast<size_t>(index) >= texts.size()) {
        configurationError("option %s has no value %d", name, index);
    }
    const char* text = texts[static_cast<size_t>(index)];
    if (reason == nullptr) {
        usageError("invalid value for option -%s: %s", option->getDisplayName(), text);
    }
    usageError("invalid value for option -%s: %s (%s)", option->getDisplayName(), text, reason);
}

namespace {
// Every value of a numeric option, as doubles (which hold each exactly).
std::vector<double> numericValues(const ZVCmdLine::Option& option) {
    std::vector<double> values;
    switch (option.getType()) {
    case ZVCmdLine::SintArray:
        for (int32_t value : static_cast<const SintOption&>(option).values()) {
            values.push_back(value);
        }
        break;
    case ZVCmdLine::UintArray:
        for (uint32_t value : static_cast<const UintOption&>(option).values()) {
            values.push_back(value);
        }
        break;
    case ZVCmdLine::FloatArray:
        values = static_cast<const FloatOption&>(option).values();
        break;
    default:
        break;
    }
    return values;
}

std::string formatNumber(double value) {
    char text[32];
    // Ten digits print the largest uint32_t, 4294967295, in full, where a plain %g would give
    // 4.29497e+09.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}
} // namespace

// Checks the values in order with both limits included; the first one outside ends the process
// through invalidValue. An option that was not given has no values and passes.
void ZVCmdLine::requireRange(const char* name, double minimum, double maximum) {
    const Option* option = getOption(name);
    const OptionType type = option->getType();
    if (type != SintArray && type != UintArray && type != FloatArray) {
        configurationError("option %s has no numbers to check", name);
    }
    const std::vector<double> values = numericValues(*option);
    // With the whole double range as limits only an infinity can fail, since parseDouble accepts
    // "inf" but not "nan". The message then says so instead of printing two huge limits.
    const bool anyFinite = minimum == -std::numeric_limits<double>::max() &&
                           maximum == std::numeric_limits<double>::max();
    for (size_t i = 0; i < values.size(); ++i) {
        // Written as a negated test so that a NaN, for which both comparisons are false, would be
        // refused too.
        if (!(values[i] >= minimum && values[i] <= maximum)) {
            // With limits 0 and 100 the reason reads "must be between 0 and 100".
            const std::string reason = anyFinite ? "must be a finite number"
                                                 : "must be between " + formatNumber(minimum) +
                                                       " and " + formatNumber(maximum);
            invalidValue(name, static_cast<int32_t>(i), reason.c_str());
        }
    }
}

void ZVCmdLine::printError(const char* kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    // The argument list has to be closed before printErrorText, which does not come back.
    va_end(args);
    printErrorText(kind, text);
}

void ZVCmdLine::usageError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    printErrorText(kUsageErrorKind, text);
}

// For mistakes in the program's own use of this class, such as an undeclared name, which the user
// cannot correct; the hint about -h is therefore not printed.
void ZVCmdLine::configurationError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    printErrorText(kConfigurationErrorKind, text);
}

// Both streams are flushed here because exitFunction_ is a pointer and need not lead to std::exit,
// which would flush them itself.
void ZVCmdLine::callExit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    exitFunction_(status);
    // The exit function must not return.
    std::abort();
}

} // namespace Zenvarlabs
