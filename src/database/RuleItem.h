#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What a rule item looks for, by the keyword of its "tipul" attribute. The numbers are the ones
// the rule document's readers have always used (and the command line prints).
enum class RuleKind : std::int32_t {
    Location = 0,                     // "locatia": a file or folder at a place
    SignatureInLocation = 1,          // "signatureInLocatia": a signature in the files of a place
    Yara = 2,                         // "yara": YARA rules over the files of a place
    NamesByPattern = 3,               // "regexpath": names matching a pattern
    SignatureInMatchingFolders = 4,   // "signatureInLocatiaRegex"
    EverythingInMatchingFolders = 5,  // "scaneazaTotInLocatiaRegex"
    TwoPatterns = 6,                  // "locatieCuMultipleRegexuri"
    Certificates = 7,                 // "verificareCertificat": who signed the applications
    Bundles = 8,                      // "scanareDupaBundle": applications by bundle identifier
    KernelExtensionName = 9,          // "numeleExtensiei"
    KernelExtensionSignature = 10,    // "semnaturaExtensiei"
    Unknown = 11,                     // a keyword this version does not know
};

// Where a rule item's location starts ("undeSaCaut").
enum class RuleBase : std::int32_t {
    Home = 0,            // "home": the real home folder
    Absolute = 1,        // none: the location is absolute
    FirefoxProfile = 2,  // "firefoxProfile": each Firefox profile
};

// One rule item of a threat entry. Absent texts are nullopt: an absent signature and an empty one
// mean different things to the evaluators.
struct RuleItem {
    RuleKind type = RuleKind::Unknown;
    RuleBase base = RuleBase::Absolute;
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
