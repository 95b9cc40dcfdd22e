/*
 * Parses the embedded texts through Load, with all its checks.
 */
#include "catalogue/catalogue.h"

namespace ys007 {

Result<Catalogue> Catalogue::LoadBuiltIn() { return Load(EmbeddedDefinitionTexts()); }

}  // namespace ys007
