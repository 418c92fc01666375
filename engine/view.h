// The orbiting camera and its view basis, the orbiting light, projection of vertices to the page,
// vertex and face shading and the two face visibility tests.
#pragma once
#include <cstdint>

#include "engine/mesh.h"

namespace engine {

struct Vec3 {
  double x, y, z;
};

// The half-turn guide offset of radian cameras.
constexpr double quarterTurn = 1.5707963267948966;

// Camera on a sphere around the origin, angles in radians (they grow without being reduced).
struct OrbitCamera {
  double r;                    // distance from the origin
  double theta;                // azimuth
  double phi;                  // elevation
  double delta = quarterTurn;  // guide offset
};

// Camera with step angles (0..4999); its guide vector is half a turn ahead of theta.
struct StepCamera {
  double r;
  uint16_t theta;
  uint16_t phi;
};

// Eye E, view direction D, vertical screen axis R, horizontal screen axis Q and their offsets.
struct ViewBasis {
  Vec3 E, D, R, Q;
  double oD, oR, oQ;
};

enum class RAxis : uint8_t {
  asComputed,  // R = U x D used as it comes
  normalised,  // R := R / |R|
};

// Derives the basis from a radian camera: oD, oR and oQ computed from the eye.
ViewBasis setupView(const OrbitCamera& camera, RAxis rAxis);
// Derives the basis from a step camera with the tables: oD := r.
ViewBasis setupView(const StepCamera& camera, const AngleTables& tables, RAxis rAxis);
// The steps shared by every eye formula: D from E, R = U x D (normalised or not), Q = R x D and
// the offsets. Effects with their own eye and guide vector call this.
ViewBasis completeView(const Vec3& E, double r, const Vec3& U, RAxis rAxis);

// Light on a sphere of the camera's radius: position L, direction N, offset oN.
struct OrbitLight {
  double a, b;  // radians
};
struct Light {
  Vec3 L, N;
  double oN;
};
Light setupLight(const OrbitLight& light, double r);

// Camera coordinates of a vertex: zc = D.(V - E) + oD + kz, xc = Q.(V - E) + oQ,
// yc = R.(V - E) + oR, each dot product summed x, y, z in that order.
struct CameraPoint {
  double xc, yc, zc;
};
CameraPoint cameraCoords(const ViewBasis& basis, const Vertex& v, double kz);

enum class ProjectionForm : uint8_t {
  plain,         // x = trunc(F xc / zc) + cx
  preScaled,     // X = trunc(G xc) (16-bit); x = trunc(H X / zc) + cx, H X an integer product
  centreInside,  // x = trunc(F xc / zc + cx)
};

// An effect's projection constants. A flipped axis subtracts from the centre instead of adding.
struct Projection {
  ProjectionForm form;
  double F;      // plain and centre-inside forms
  double G;      // pre-scaled form
  int32_t H;     // pre-scaled form
  int16_t cx, cy;
  bool flipX, flipY;
  double kz;     // depth constant (for kz = r with oD := r pass 0)
};

// Page position of a point given in camera coordinates (zc must not be 0).
void projectPoint(const Projection& projection, const CameraPoint& c, ScreenPoint& out);
// Camera coordinates then projection; x and y of `out` are set, the depth zc is returned.
double projectVertex(const ViewBasis& basis, const Projection& projection, const Vertex& v,
                     ScreenPoint& out);

// Vertex lighting: l = N.(V - L) + oN; shade = trunc((l - ks) ms).
int16_t vertexShade(const Vertex& v, const Light& light, double ks, double ms);
// Depth shading: shade = trunc((zc - ks) ms).
int16_t vertexShade(double zc, double ks, double ms);

// Eye plane test: ((Ex nx + Ey ny) + Ez nz) + d < T.
bool faceVisibleEyePlane(const FacePlane& plane, const ViewBasis& basis, double T);
// Face value from a unit normal: t = trunc(63 ((nx Dx + ny Dy) + nz Dz)).
int32_t faceShade(const FacePlane& plane, const ViewBasis& basis);
// View normal test: t > T with t as a signed 32-bit value ...
bool faceVisibleViewNormal(const FacePlane& plane, const ViewBasis& basis, int32_t T);
// ... or as a signed byte, for effects that also use t as the face's colour.
bool faceVisibleViewNormalByte(const FacePlane& plane, const ViewBasis& basis, int8_t T);

}  // namespace engine
