// What the checks of `validate` share between FMI 2.0 (validate.cpp) and
// FMI 3.0 (validate_fmi3.cpp): how values read, how a problem line names its
// place, the schema and the export tables of the libraries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "simulator/written_description.h"

namespace corvane::sim {

bool StartsWithSpace(const std::string& text);
// A decimal number that fits a value reference (32 bits, no sign).
bool IsUnsigned(const std::string& text);
std::optional<std::size_t> Index(const std::optional<std::string>& text);
// A decimal number that fits 32 bits with a sign.
bool IsInteger(const std::string& text);
bool IsBoolean(const std::string& text);
// The XML form of a double.
bool IsNumber(const std::string& text);
std::vector<std::string> Words(const std::string& text);
bool IsCIdentifier(const std::string& text);
// "a, b or c"
std::string Join(const std::vector<std::string>& words);
bool OneOf(const std::string& word, const std::vector<std::string>& words);
// Line breaks as spaces, no trailing space.
std::string OneLine(std::string text);

// A causality and variability the version allows, with the initial values it allows.
struct Combination {
    const char* causality;
    const char* variability;
    std::vector<std::string> initials;  // the first is the default; empty: the attribute is not allowed
};
// The row of `table` for the variable's causality and variability, or nullptr.
const Combination* FindCombination(const std::vector<Combination>& table, const WrittenVariable& variable);

enum class Format { Text, Number, Integer, Unsigned, Boolean };
bool Reads(const std::string& text, Format format);
const char* FormatName(Format format);

// The problems found, one line each, naming the file, the line and the element or variable.
class Problems {
public:
    explicit Problems(const WrittenDescription& description) : description_(description) {}

    void at(const Element& element, const std::string& what) {
        lines_.push_back(description_.file + ":" + std::to_string(element.line) + ": <" + element.name + ">: " + what);
    }
    void at(const WrittenVariable& variable, const std::string& what) {
        lines_.push_back(description_.file + ":" + std::to_string(variable.element.line) + ": variable '" +
                         variable.name() + "': " + what);
    }
    void at(const WrittenUnknown& unknown, const std::string& what) {
        lines_.push_back(description_.file + ":" + std::to_string(unknown.element.line) + ": <" + unknown.list +
                         "> <Unknown>: " + what);
    }
    std::vector<std::string> take() { return std::move(lines_); }

private:
    const WrittenDescription& description_;
    std::vector<std::string> lines_;
};

template <typename Where>
void CheckAttributes(Problems& problems, const Where& where, const Element& element,
                     const std::vector<std::string>& known) {
    for (const auto& [name, value] : element.attributes) {
        if (!OneOf(name, known)) problems.at(where, "unknown attribute " + name + " of <" + element.name + ">");
    }
}

template <typename Where>
void CheckFormat(Problems& problems, const Where& where, const Element& element, const char* attribute,
                 Format format) {
    const auto value = element.get(attribute);
    if (value && !Reads(*value, format)) {
        problems.at(where, std::string(attribute) + " '" + *value + "' is not " + FormatName(format));
    }
}

void CheckRequired(Problems& problems, const Element& element, std::initializer_list<const char*> names);

// The root's sections: each one of `order` (the version's sections in their
// order), at most once and in that order. Returns the names present.
std::set<std::string> CheckSectionOrder(Problems& problems, const WrittenDescription& d,
                                        const std::vector<std::string>& order);

// The model description against the schema file (FMI 2.0 or FMI 3.0, with
// the files it includes beside it); each violation a line, naming the
// variable when the element belongs to one.
std::vector<std::string> CheckAgainstSchema(const std::filesystem::path& descriptionFile, const std::string& file,
                                            const std::filesystem::path& schemaFile);

// The names among `required` that the library file does not export, or the
// reason its export table cannot be read.
std::variant<std::vector<std::string>, std::string> MissingExports(const std::filesystem::path& library,
                                                                   const std::vector<std::string>& required);
// A line for each missing function (`needs`: who needs it), or the reason.
void ReportExports(std::vector<std::string>& problems, const std::string& entry,
                   const std::variant<std::vector<std::string>, std::string>& missing, const std::string& needs);

}  // namespace corvane::sim
