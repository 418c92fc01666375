// The vector engine's camera, light, projection, shading and visibility. Dot products are summed
// x, y, z in that order and offsets added afterwards, so results match the formulas to the bit.
#include "engine/view.h"

#include <cmath>

namespace engine {

namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ((-Bx) Ex - By Ey) - Bz Ez: the offset of an axis B for the eye E.
double offsetOf(const Vec3& b, const Vec3& e) { return ((-b.x) * e.x - b.y * e.y) - b.z * e.z; }

// ((Bx (Vx - Ex) + By (Vy - Ey)) + Bz (Vz - Ez))
double dotFrom(const Vec3& b, const Vertex& v, const Vec3& e) {
  return (b.x * (v.x - e.x) + b.y * (v.y - e.y)) + b.z * (v.z - e.z);
}

}  // namespace

// E must lie at distance r from the origin, r not 0: only then is D a unit vector and oD, which is
// -D.E, equal to r. R and Q are perpendicular to D, so oR and oQ are zero but for rounding.
ViewBasis completeView(const Vec3& E, double r, const Vec3& U, RAxis rAxis) {
  ViewBasis b;
  b.E = E;
  b.D = {-E.x / r, -E.y / r, -E.z / r};
  b.R = cross(U, b.D);
  // With a quarter-turn guide offset U is not perpendicular to D, and |R| is sqrt(1 - (sin phi cos
  // phi)^2), 0.866 at phi = 45 degrees. Left as computed, that factor shrinks Q too. U parallel to
  // D would make len 0.
  if (rAxis == RAxis::normalised) {
    double len = std::sqrt(b.R.x * b.R.x + b.R.y * b.R.y + b.R.z * b.R.z);
    b.R = {b.R.x / len, b.R.y / len, b.R.z / len};
  }
  b.Q = cross(b.R, b.D);
  b.oR = offsetOf(b.R, E);
  b.oD = offsetOf(b.D, E);
  b.oQ = offsetOf(b.Q, E);
  return b;
}

ViewBasis setupView(const OrbitCamera& camera, RAxis rAxis) {
  double r = camera.r;
  Vec3 E = {r * std::cos(camera.theta) * std::sin(camera.phi),
            r * std::sin(camera.theta) * std::sin(camera.phi), r * std::cos(camera.phi)};
  double guide = camera.theta + camera.delta;
  Vec3 U = {std::cos(guide) * std::cos(camera.phi), std::sin(guide) * std::cos(camera.phi),
            std::sin(camera.phi)};
  return completeView(E, r, U, rAxis);
}

ViewBasis setupView(const StepCamera& camera, const AngleTables& t, RAxis rAxis) {
  double r = camera.r;
  uint16_t th = camera.theta % stepsPerTurn, ph = camera.phi % stepsPerTurn;
  Vec3 E = {r * t.cosTable[th] * t.sinTable[ph], r * t.sinTable[th] * t.sinTable[ph],
            r * t.cosTable[ph]};
  // Half a turn ahead, U is perpendicular to D, so R has unit length up to the tables' precision
  // even without normalising.
  uint16_t guide = stepAngle(th, halfTurn);
  Vec3 U = {t.cosTable[guide] * t.cosTable[ph], t.sinTable[guide] * t.cosTable[ph], t.sinTable[ph]};
  ViewBasis b = completeView(E, r, U, rAxis);
  b.oD = r;
  return b;
}

Light setupLight(const OrbitLight& light, double r) {
  Light l;
  l.L = {r * std::cos(light.a) * std::sin(light.b), r * std::sin(light.a) * std::sin(light.b),
         r * std::cos(light.b)};
  l.N = {-l.L.x / r, -l.L.y / r, -l.L.z / r};
  l.oN = offsetOf(l.N, l.L);
  return l;
}

CameraPoint cameraCoords(const ViewBasis& b, const Vertex& v, double kz) {
  CameraPoint c;
  // oD comes on top of the distance from the eye, so the origin lies at zc = 2r + kz: for r = 100
  // and kz = 0, 100 + 100.
  c.zc = dotFrom(b.D, v, b.E) + b.oD + kz;
  c.xc = dotFrom(b.Q, v, b.E) + b.oQ;
  c.yc = dotFrom(b.R, v, b.E) + b.oR;
  return c;
}

void projectPoint(const Projection& p, const CameraPoint& c, ScreenPoint& out) {
  int32_t x = 0, y = 0;
  switch (p.form) {
    case ProjectionForm::plain: {
      // Truncates before adding the centre, unlike centreInside: a quotient of -2.5 with cx = 160
      // gives -2 + 160 = 158 here, but 157.5 and so 157 there.
      int32_t sx = truncToInt(p.F * c.xc / c.zc);
      int32_t sy = truncToInt(p.F * c.yc / c.zc);
      x = p.flipX ? p.cx - sx : sx + p.cx;
      y = p.flipY ? p.cy - sy : sy + p.cy;
      break;
    }
    case ProjectionForm::preScaled: {
      // The cast keeps the low 16 bits, so 40000 becomes -25536; the fraction is dropped before
      // the division.
      int16_t X = static_cast<int16_t>(truncToInt(p.G * c.xc));
      int16_t Y = static_cast<int16_t>(truncToInt(p.G * c.yc));
      int32_t sx = truncToInt(static_cast<double>(static_cast<int64_t>(p.H) * X) / c.zc);
      int32_t sy = truncToInt(static_cast<double>(static_cast<int64_t>(p.H) * Y) / c.zc);
      x = p.flipX ? p.cx - sx : sx + p.cx;
      y = p.flipY ? p.cy - sy : sy + p.cy;
      break;
    }
    case ProjectionForm::centreInside: {
      double sx = p.F * c.xc / c.zc;
      double sy = p.F * c.yc / c.zc;
      x = truncToInt(p.flipX ? p.cx - sx : sx + p.cx);
      y = truncToInt(p.flipY ? p.cy - sy : sy + p.cy);
      break;
    }
  }
  out.x = static_cast<int16_t>(x);
  out.y = static_cast<int16_t>(y);
}

double projectVertex(const ViewBasis& basis, const Projection& projection, const Vertex& v,
                     ScreenPoint& out) {
  CameraPoint c = cameraCoords(basis, v, projection.kz);
  projectPoint(projection, c, out);
  return c.zc;
}

int16_t vertexShade(const Vertex& v, const Light& light, double ks, double ms) {
  // l grows away from the light: for r = 100 it is 100 at L and 200 at the origin.
  double l = dotFrom(light.N, v, light.L) + light.oN;
  return static_cast<int16_t>(truncToInt((l - ks) * ms));
}

int16_t vertexShade(double zc, double ks, double ms) {
  return static_cast<int16_t>(truncToInt((zc - ks) * ms));
}

bool faceVisibleEyePlane(const FacePlane& p, const ViewBasis& b, double T) {
  // With T = 0 a face passes when its normal points away from the eye's side of the plane.
  return ((b.E.x * p.nx + b.E.y * p.ny) + b.E.z * p.nz) + p.d < T;
}

int32_t faceShade(const FacePlane& p, const ViewBasis& b) {
  // For unit vectors the value stays within -63 to 63; a cosine of 0.5 gives 31.
  return truncToInt(63.0 * ((p.nx * b.D.x + p.ny * b.D.y) + p.nz * b.D.z));
}

bool faceVisibleViewNormal(const FacePlane& p, const ViewBasis& b, int32_t T) {
  return faceShade(p, b) > T;
}

bool faceVisibleViewNormalByte(const FacePlane& p, const ViewBasis& b, int8_t T) {
  // The byte holds that range unchanged, but a longer normal could wrap: 130 becomes -126 and
  // fails T = 0.
  return static_cast<int8_t>(faceShade(p, b)) > T;
}

}  // namespace engine
