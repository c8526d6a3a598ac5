// Kernel extension rules.
#include "scan/ScnAlgos.h"

void ScnAlgos::scaneazaInExtensiileBrowser(const Elemente& /*item*/) {}

void ScnAlgos::verificaSemnaturaInExtensii(const Elemente& /*item*/) {}
