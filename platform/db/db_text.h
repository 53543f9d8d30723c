// Number and date texts in the platform's forms, shared by the variant and
// the fields. Internal to platform/db.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/datetime.h"

namespace carvina::dbtext {

// Up to 15 significant digits, the regional decimal separator, an exponent
// only for very large or small values ("1E20", "1E-5").
std::string FloatToStr(double v);
// Up to four decimals, trailing zeros dropped: the text of a currency value.
std::string CurrToStr(int64_t scaled);
// A decimal text with a point ("-12.50") in the regional form ("-12,5").
std::string DecimalToStr(std::string_view pointText);

// Whole numbers in decimal, an optional sign, blanks around allowed.
bool TryStrToInt64(std::string_view s, int64_t& out);
// The regional decimal separator; a point is taken too, as exponents are.
bool TryStrToFloat(std::string_view s, double& out);
// The regional short date order, optionally followed by a time of day; or
// a time of day alone.
bool TryStrToDateTime(std::string_view s, TDateTime& out);

// Rounds half to even, as the platform's Round does.
int64_t RoundToInt64(double v);

}  // namespace carvina::dbtext
