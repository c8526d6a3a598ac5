// Pattern and content rules: patterns over the names found in a location.
#include "scan/RuleEvaluator.h"

void RuleEvaluator::scanareDupaRegexLocatie(const Elemente& /*item*/) {}

void RuleEvaluator::semnaturaInLocatieCuUnRegex(const Elemente& /*item*/) {}

void RuleEvaluator::scaneazaToateFisiereleDinLocatieCuRegex(const Elemente& /*item*/) {}

void RuleEvaluator::locatieCuMultipleRegexuri(const Elemente& /*item*/) {}
