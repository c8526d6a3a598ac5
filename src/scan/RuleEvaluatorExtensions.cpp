// Kernel extension rules.
#include "scan/RuleEvaluator.h"

void RuleEvaluator::scaneazaInExtensiileBrowser(const Elemente& /*item*/) {}

void RuleEvaluator::verificaSemnaturaInExtensii(const Elemente& /*item*/) {}
