/*
 * Builds a rational and converts it to a double by plain division.
 */
#include "rational.h"

TAVRational make_rational(int32_t num, int32_t den) { return TAVRational{num, den}; }

double rational_to_double(TAVRational r) { return r.num / static_cast<double>(r.den); }
