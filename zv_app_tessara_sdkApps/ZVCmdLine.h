// Declares the options of a console program, parses its argument vector
// against them, prints the usage line, the detailed help and the version, and
// hands typed values back by option name.
//
// Names are matched exactly and case-sensitively; on the command line a switch
// is one "-" followed by its short or long name. Errors in the program's own
// declarations (configuration errors) and in the user's arguments (usage
// errors) print one message on stderr and end the process through the exit
// function with status 1; there is no error return.
//
// Values are read strictly and always in the C locale: a number with trailing
// text, an empty number, an out-of-range number or a bool other than
// t/true/f/false is a usage error.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVCmdLine {
public:
    enum OptionType : int32_t {
        Bool = 0,
        Flag = 1,
        SintArray = 2,
        UintArray = 3,
        FloatArray = 4,
        String = 5,
    };

    // Called with 1 after a configuration or usage error and with 0 after the
    // usage, help or version output. It must not return (it may throw).
    using ExitFunction = void (*)(int status);

    class Option {
    public:
        Option(ZVCmdLine* owner, const char* shortName, const char* longName,
               const char* description, bool isRequired, OptionType type);
        virtual ~Option();
        Option(const Option&) = delete;
        Option& operator=(const Option&) = delete;

        [[nodiscard]] virtual int32_t getNumValues() const = 0;
        // The cursor stands on the first value; advances it past what it takes.
        virtual void parseValues(int* cursor, int argc, char** argv) = 0;
        virtual void printValue() const = 0;
        virtual void printArgSyntax() const = 0;

        const char* getShortName() const { return shortName_; }
        const char* getLongName() const { return longName_; }
        // The long name when there is one, else the short name.
        const char* getDisplayName() const;
        const char* getDescription() const { return description_; }
        bool isRequired() const { return isRequired_; }
        bool isPresent() const { return isPresent_; }
        bool isExtra() const { return isExtra_; }
        bool isHidden() const { return isHidden_; }
        bool isSecret() const { return isSecret_; }
        OptionType getType() const { return type_; }
        // The value texts as given on the command line, in value order.
        const std::vector<const char*>& getValueTexts() const { return valueTexts_; }

    protected:
        ZVCmdLine* owner_;
        bool isPresent_ = false;
        std::vector<const char*> valueTexts_;

    private:
        friend class ZVCmdLine;
        const char* shortName_;
        const char* longName_;
        bool isRequired_;
        const char* description_;
        bool isExtra_ = false;
        OptionType type_;
        bool isHidden_ = false;
        bool isSecret_ = false;
    };

    class OptionBool;
    class OptionFlag;
    template <typename T, OptionType kType>
    class OptionArray;

    // Texts are the caller's and must outlive the parser. With standard
    // options the flags h/?, help, v/version and credits are declared.
    ZVCmdLine(const char* appName, const char* appDescShort, const char* appDescLong,
              bool usingStandardOptions);
    ~ZVCmdLine();
    ZVCmdLine(const ZVCmdLine&) = delete;
    ZVCmdLine& operator=(const ZVCmdLine&) = delete;

    // Declaration. Names and descriptions are not copied.
    void addFlag(const char* shortName, const char* longName, const char* description);
    void addBool(const char* shortName, const char* longName, const char* description,
                 bool isRequired);
    void addSint(const char* shortName, const char* longName, const char* description,
                 bool isRequired);
    void addUint(const char* shortName, const char* longName, const char* description,
                 bool isRequired);
    void addFloat(const char* shortName, const char* longName, const char* description,
                  bool isRequired);
    void addString(const char* shortName, const char* longName, const char* description,
                   bool isRequired);
    // count: -1 one value per occurrence (appended), 0 all remaining
    // arguments, n >= 1 exactly n values.
    void addSintArray(const char* shortName, const char* longName, const char* description,
                      bool isRequired, int32_t count);
    void addUintArray(const char* shortName, const char* longName, const char* description,
                      bool isRequired, int32_t count);
    void addFloatArray(const char* shortName, const char* longName, const char* description,
                       bool isRequired, int32_t count);
    void addStringArray(const char* shortName, const char* longName, const char* description,
                        bool isRequired, int32_t count);
    // Takes ownership; returns the option's index.
    int32_t addOption(Option* option);

    void setExtra(const char* name);
    void setHidden(const char* name);
    // The option's value is shown as "***" wherever the argument vector is
    // echoed (maskedArguments).
    void setSecret(const char* name);
    void setVersion(int32_t major, int32_t minor, int32_t revision, int32_t build,
                    const char* branch);
    void setVersionText(const char* text);
    void setExitFunction(ExitFunction function) { exitFunction_ = function; }
    const char* getAppName() const { return appName_; }

    void parse(int argc, char** argv);

    // Queries by short or long name.
    bool isPresent(const char* name);
    bool isHidden(const char* name);
    bool getBool(const char* name);
    bool getFlag(const char* name);
    [[nodiscard]] int32_t getSint(const char* name);
    uint32_t getUint(const char* name);
    double getFloat(const char* name);
    const char* getString(const char* name);
    const int32_t* getSintArray(const char* name);
    const int32_t* getSintArray(const char* name, int32_t* count);
    const uint32_t* getUintArray(const char* name);
    const uint32_t* getUintArray(const char* name, int32_t* count);
    const double* getFloatArray(const char* name);
    const double* getFloatArray(const char* name, int32_t* count);
    const char* const* getStringArray(const char* name);
    const char* const* getStringArray(const char* name, int32_t* count);
    Option* getOption(const char* name);
    Option* findOption(const char* name) const;

    // The argument vector of the last parse with the value of every secret
    // option replaced by "***".
    std::vector<std::string> maskedArguments() const;

    void printUsage() const;
    void printHelp() const;
    void printOptionHelp(const char* name) const;
    void dump() const;
    [[noreturn]] void printError(const char* kind, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Ends the run with the usage error "invalid value for option -NAME:
    // TEXT", TEXT being the index-th value as the user wrote it, followed
    // by " (reason)" when a reason is given.
    [[noreturn]] void invalidValue(const char* name, int32_t index = 0,
                                   const char* reason = nullptr);
    // The same usage error for the first value of a present Sint, Uint or
    // Float option that is not within [minimum, maximum] (NaN never is);
    // the reason names the range, or asks for a finite number when the
    // range is that of every finite double.
    void requireRange(const char* name, double minimum, double maximum);

    // Ends the process (or the test) with a usage error.
    [[noreturn]] void usageError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void configurationError(const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    static constexpr const char* kUsageErrorKind = "usage error";
    static constexpr const char* kConfigurationErrorKind = "ZVCmdLine configuration error";

private:
    template <typename T>
    const T* getArrayValues(const char* name, OptionType type, int32_t* count);
    template <typename T>
    T getSingleValue(const char* name, OptionType type, const char* kindText);
    void printOptionBlock(const Option& option) const;
    [[noreturn]] void printErrorText(const char* kind, const std::string& text);
    [[noreturn]] void callExit(int status);

    const char* appName_;
    const char* appDescShort_;
    const char* appDescLong_;
    std::vector<Option*> options_;
    std::string versionText_ = "(no version info)";
    std::string buildText_;
    int argc_ = -1;
    char** argv_ = nullptr;
    bool usingStandardOptions_;
    bool versionSet_ = false;
    Option* extraOption_ = nullptr;
    ExitFunction exitFunction_;
};

} // namespace Zenvarlabs
