// Pattern and content rules: patterns over the names found in a location.
#include "scan/ScnAlgos.h"

void ScnAlgos::scanareDupaRegexLocatie(const Elemente& /*item*/) {}

void ScnAlgos::semnaturaInLocatieCuUnRegex(const Elemente& /*item*/) {}

void ScnAlgos::scaneazaToateFisiereleDinLocatieCuRegex(const Elemente& /*item*/) {}

void ScnAlgos::locatieCuMultipleRegexuri(const Elemente& /*item*/) {}
