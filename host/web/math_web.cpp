// sin and cos close to the native build's. The show's pictures are built from them (the vector
// effects' rotations, the intro's curves), and one unit in the last place decides a pixel on a
// polygon's edge now and then. The web build's C library rounds them less exactly than the native
// one (about 3% of arguments differ in the last bit); taken from the long double functions (113
// bits here) and rounded once to double they are the correctly rounded values, which the native
// library gives for all but about 0.1% of arguments and for every argument the show uses (the
// whole show's frames are compared with the native build's by the web tests).
#include <cmath>

extern "C" double sin(double x) { return static_cast<double>(sinl(x)); }
extern "C" double cos(double x) { return static_cast<double>(cosl(x)); }
