// Variable-length code tables of ITU-T H.261 (Tables 1 to 5 of the recommendation).
#pragma once

#include "vlc_table.h"

namespace videokit::h261 {

inline constexpr int kMbaStuffing = 34;

// MTYPE flags.
inline constexpr int kIntra = 1;
inline constexpr int kQuant = 2;
inline constexpr int kMotion = 4;
inline constexpr int kCbp = 8;
inline constexpr int kCoefficients = 16;
inline constexpr int kFilter = 32;

// TCOEFF special values; other values are the run (0..26) of a run/level code.
inline constexpr int kEndOfBlock = -1;
inline constexpr int kEscape = -2;

const VlcTable& MbaTable();     // macroblock address increment 1..33, kMbaStuffing
const VlcTable& MtypeTable();   // the flags above
const VlcTable& MvdTable();     // motion vector difference -16..16 (value and value -+ 32)
const VlcTable& CbpTable();     // coded block pattern 1..63
const VlcTable& TcoeffTable();  // run of a coefficient (sign bit follows), EOB or escape

}  // namespace videokit::h261
