// Plugs list files (kinds AUX and TXT) and image indexes (kind INDEX) into
// the reader factory of opening/. Programs call it once before opening their
// input; calling it again changes nothing.
#pragma once

namespace Zenvarlabs {

void zvRegisterMosaicOpeners();

} // namespace Zenvarlabs
