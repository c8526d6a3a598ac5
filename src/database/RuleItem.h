#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One rule item of a threat entry. Absent texts are nullopt: an absent signature and an empty one
// mean different things to the evaluators.
struct RuleItem {
    // Rule type 0 to 11.
    std::int32_t type = 11;
    // Base of the location: 0 the real home folder, 1 none (absolute), 2 a Firefox profile.
    std::int32_t base = 1;
    // What to look for, e.g. a content signature.
    std::optional<QString> signature;
    // The location, joined to its base.
    std::optional<QString> path;
    // File or folder name, or a pattern over names.
    std::optional<QString> fileName;
    // Second pattern of the multiple-pattern rule.
    std::optional<QString> subRegex;
    // Threat name of the owning entry, set just before the item is evaluated.
    std::optional<QString> threatName;
    // Recursion depth as written in the document.
    std::int64_t recursionDepth = 0;
};
