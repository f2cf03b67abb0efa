// The product bundle as it ships in the source tree.
#pragma once

namespace korvanite {

inline const char* const kShippedBundle = KRV_SOURCE_DIR "/Product/Resources/Korvanite_ProductCore.bundle";

}  // namespace korvanite
