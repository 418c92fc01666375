// Face planes, the orbit camera, projection, shading, visibility and the depth sort, checked
// against hand-worked fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/engine.h"

namespace {

using namespace engine;

// Slack for results that pass through sines, cosines or pi, such as cos(pi/2), which comes out
// near 6e-17 instead of 0. Fixtures whose arithmetic is exact in doubles use EXPECT_EQ instead.
constexpr double eps = 1e-12;

void expectVec(const Vec3& v, double x, double y, double z, const char* what) {
  EXPECT_NEAR(v.x, x, eps) << what;
  EXPECT_NEAR(v.y, y, eps) << what;
  EXPECT_NEAR(v.z, z, eps) << what;
}

TEST(FacePlanes, RawAndUnitNormalsWithTheirOffset) {
  // Vertex 0 is unused: meshes number from 1.
  const Vertex v[] = {{9, 9, 9}, {0, 0, 1}, {2, 0, 1}, {0, 2, 1}, {5, 5, 1}};
  // Entry 0 is a placeholder here too, so the counts 4 and 2 passed to Mesh leave it out. Face 2
  // ends in vertex 0, which marks a triangle; its first three vertices are those of face 1 in
  // reverse order.
  const Face faces[] = {{{0, 0, 0, 0}}, {{1, 2, 3, 4}}, {{1, 3, 2, 0}}};
  Mesh mesh{v, 4, faces, 2};
  FacePlane planes[3];
  computeFacePlanes(mesh, planes, NormalForm::raw);
  // A = V1 - V2 = (-2, 0, 0), B = V1 - V3 = (0, -2, 0), n = B x A = (0, 0, -4), d = -nz V1z = 4.
  EXPECT_EQ(planes[1].nx, 0);
  EXPECT_EQ(planes[1].ny, 0);
  EXPECT_EQ(planes[1].nz, -4);
  EXPECT_EQ(planes[1].d, 4);
  EXPECT_EQ(planes[2].nz, 4) << "the opposite winding turns the normal";
  // The unit form divides the offset along with the normal: (0, 0, -4) with d = 4 becomes (0, 0,
  // -1) with d = 1, so both forms describe the same plane.
  computeFacePlanes(mesh, planes, NormalForm::unit);
  EXPECT_EQ(planes[1].nz, -1);
  EXPECT_EQ(planes[1].d, 1);
}

TEST(View, RadianCameraOnTheXAxis) {
  // theta = 0, phi = pi/2, r = 2: the eye on +x looking back along -x, R pointing to -y.
  ViewBasis b = setupView(OrbitCamera{2.0, 0.0, quarterTurn}, RAxis::asComputed);
  expectVec(b.E, 2, 0, 0, "E");
  expectVec(b.D, -1, 0, 0, "D");
  expectVec(b.R, 0, -1, 0, "R");
  expectVec(b.Q, 0, 0, -1, "Q");
  EXPECT_NEAR(b.oD, 2, eps);
  EXPECT_NEAR(b.oR, 0, eps);
  EXPECT_NEAR(b.oQ, 0, eps);
  // The eye enters twice along D: the origin lies at depth 2r.
  EXPECT_NEAR(cameraCoords(b, Vertex{0, 0, 0}, -5).zc, 4 - 5, eps);
  // The point lies one unit from the origin towards the eye: D.V = -1, and -1 + 2 * 2 = 3. The
  // last argument is a shift added to the depth, -5 in the check above and 0 here.
  EXPECT_NEAR(cameraCoords(b, Vertex{1, 0, 0}, 0).zc, 3, eps);
}

TEST(View, StepCameraUsesTheHalfTurnGuideAndSetsOdToR) {
  auto tables = std::make_unique<AngleTables>();
  buildAngleTables(*tables);
  ViewBasis b = setupView(StepCamera{4.2, 0, 1250}, *tables, RAxis::asComputed);
  expectVec(b.E, 4.2, 0, 0, "E");
  // Guide (cos pi cos phi, sin pi cos phi, sin phi) = (0, 0, 1): the same axes as above.
  expectVec(b.R, 0, -1, 0, "R");
  expectVec(b.Q, 0, 0, -1, "Q");
  // Exact on purpose: oD has to be r itself, not a dot product of E and D that may differ in the
  // last bits.
  EXPECT_EQ(b.oD, 4.2);
  // For any step angles the basis stays orthonormal without normalising R.
  for (uint16_t theta : {0, 19, 2499, 4999})
    for (uint16_t phi : {1, 600, 3100}) {
      // R needs no normalising because the guide U = (-cos theta cos phi, -sin theta cos phi, sin
      // phi) has length 1 and is perpendicular to D: U.D = cos phi sin phi - sin phi cos phi = 0.
      // The cross product of two perpendicular unit vectors again has length 1.
      ViewBasis s = setupView(StepCamera{4.2, theta, phi}, *tables, RAxis::asComputed);
      double rr = s.R.x * s.R.x + s.R.y * s.R.y + s.R.z * s.R.z;
      double rd = s.R.x * s.D.x + s.R.y * s.D.y + s.R.z * s.D.z;
      EXPECT_NEAR(rr, 1, 1e-9) << theta << "," << phi;
      EXPECT_NEAR(rd, 0, 1e-9) << theta << "," << phi;
    }
}

TEST(View, NormalisedRHasUnitLength) {
  ViewBasis b = setupView(OrbitCamera{3.0, 1.0, 0.7}, RAxis::normalised);
  EXPECT_NEAR(std::sqrt(b.R.x * b.R.x + b.R.y * b.R.y + b.R.z * b.R.z), 1, eps);
  // phi = 0.7 matters: at a quarter turn, as in the x-axis test, R already has length 1 as
  // computed, and the two RAxis forms could not be told apart.
  ViewBasis raw = setupView(OrbitCamera{3.0, 1.0, 0.7}, RAxis::asComputed);
  EXPECT_LT(std::sqrt(raw.R.x * raw.R.x + raw.R.y * raw.R.y + raw.R.z * raw.R.z), 0.99)
      << "with the quarter-turn guide R is shorter than 1";
  // Angles are not reduced: a full turn more gives the same view.
  ViewBasis turned = setupView(OrbitCamera{3.0, 1.0 + 2 * M_PI * 1000, 0.7}, RAxis::normalised);
  // Near 6284 radians neighbouring doubles lie about 9e-13 apart, so the rounded angle only just
  // agrees within eps. Many more turns would need a wider tolerance.
  expectVec(turned.R, b.R.x, b.R.y, b.R.z, "R after 1000 turns");
}

TEST(Projection, TheThreeFormsAndTheirFlips) {
  struct Case {
    const char* name;
    Projection p;
    CameraPoint c;
    int16_t x, y;
  };
  // The forms differ in where they truncate. For -0.015 * 100 = -1.5 and centre 10, plain cuts to
  // -1 first and gives 9, while centreInside cuts 8.5 to 8. The pre-scaled form cuts 30 * 0.099 =
  // 2.97 to 2 and then takes 2 * 5 / 1 = 10; cutting only at the end would give 14. A flip
  // subtracts the truncated offset: 84 * -0.5 / 4 = -10.5 becomes -10, and 100 + 10 = 110.
  const Case cases[] = {
      {"plain, y flipped", {ProjectionForm::plain, 84, 0, 0, 80, 100, false, true, 0}, {1, -0.5, 4}, 101, 110},
      {"plain, truncation toward zero", {ProjectionForm::plain, 100, 0, 0, 10, 10, false, false, 0}, {-0.015, 0.015, 1}, 9, 11},
      {"plain, x flipped", {ProjectionForm::plain, 100, 0, 0, 10, 10, true, false, 0}, {-0.015, 0, 1}, 11, 10},
      {"pre-scaled, y flipped", {ProjectionForm::preScaled, 0, 30, 4, 80, 100, false, true, 0}, {1, -0.5, 4}, 110, 115},
      {"pre-scaled truncates G xc first", {ProjectionForm::preScaled, 0, 30, 5, 0, 0, false, false, 0}, {0.099, 0.1, 1}, 10, 15},
      {"centre inside", {ProjectionForm::centreInside, 360, 0, 0, 70, 90, false, false, 0}, {1, -0.5, 4}, 160, 45},
      {"centre added before truncation", {ProjectionForm::centreInside, 100, 0, 0, 10, 10, false, false, 0}, {-0.015, 0.015, 1}, 8, 11},
  };
  for (const Case& c : cases) {
    ScreenPoint s{};
    projectPoint(c.p, c.c, s);
    EXPECT_EQ(s.x, c.x) << c.name;
    EXPECT_EQ(s.y, c.y) << c.name;
  }
}

TEST(Shading, LightAndDepthShadesTruncateTowardZero) {
  Light l = setupLight(OrbitLight{0.0, quarterTurn}, 2.0);
  expectVec(l.L, 2, 0, 0, "L");
  expectVec(l.N, -1, 0, 0, "N");
  EXPECT_NEAR(l.oN, 2, eps);
  // l = N.(V - L) + oN = N.V + 2r
  EXPECT_EQ(vertexShade(Vertex{0, 0, 0}, l, 6, 15), -30);
  // Here l = 1 + 4 = 5 and (5 - 6) * 15 = -15. Negative shades come back as they are, not raised
  // to 0.
  EXPECT_EQ(vertexShade(Vertex{-1, 0, 0}, l, 6, 15), -15);
  // (7.5 - 3) * 20 = 90: no upper limit is applied either, so a caller that needs a colour range
  // has to clamp the result itself.
  EXPECT_EQ(vertexShade(7.5, 3, 20), 90);
  EXPECT_EQ(vertexShade(2.99, 3, 20), 0);
  EXPECT_EQ(vertexShade(2.9, 3, 20), -2);  // (2.9 - 3) 20 is just below -2
}

TEST(Visibility, EyePlaneEdgeOnAndViewNormal) {
  ViewBasis b = completeView(Vec3{2, 0, 0}, 2, Vec3{0, 0, 1}, RAxis::asComputed);
  FacePlane edgeOn{0, 0, 1, 0};  // contains the eye: the test's left side is exactly 0
  // A face counts as visible when n.E + d is strictly below the limit, so 0 against 0 fails, as
  // does -1 against -1 further down.
  EXPECT_FALSE(faceVisibleEyePlane(edgeOn, b, 0));
  EXPECT_FALSE(faceVisibleEyePlane(edgeOn, b, -1));
  EXPECT_TRUE(faceVisibleEyePlane(edgeOn, b, 0.5));
  FacePlane facing{-1, 0, 0, 1};  // 2 (-1) + 1 = -1
  EXPECT_TRUE(faceVisibleEyePlane(facing, b, 0));
  EXPECT_FALSE(faceVisibleEyePlane(facing, b, -1));
  // t = trunc(63 n.D); D = (-1, 0, 0).
  EXPECT_EQ(faceShade(FacePlane{1, 0, 0, 0}, b), -63);
  EXPECT_EQ(faceShade(FacePlane{-0.5, 0, 0, 0}, b), 31);
  EXPECT_TRUE(faceVisibleViewNormal(FacePlane{-0.5, 0, 0, 0}, b, 10));
  EXPECT_FALSE(faceVisibleViewNormal(FacePlane{-0.1, 0, 0, 0}, b, 10));
  // As a signed byte, 189 wraps to -67.
  EXPECT_TRUE(faceVisibleViewNormal(FacePlane{-3, 0, 0, 0}, b, 0));
  // The byte form compares after wrapping, 189 - 256 = -67, and rejects a face that the wide form
  // accepts. The two agree only while t fits in -128..127.
  EXPECT_FALSE(faceVisibleViewNormalByte(FacePlane{-3, 0, 0, 0}, b, 0));
  // t = 31 against a limit of 31: this test is strict as well, but here the shade must lie above
  // the limit.
  EXPECT_FALSE(faceVisibleViewNormal(FacePlane{-0.5, 0, 0, 0}, b, 31));
}

TEST(SortFaces, KeysAscendAndEqualKeysFollowTheSteps) {
  struct Case {
    const char* name;
    std::vector<double> keys;  // records 1..n with faces 1..n
    std::vector<int> faces;    // face order afterwards
  };
  // The order of equal keys is part of the contract and is not the stable one: for keys 2, 1, 2, 1
  // a stable sort would give faces 2, 4, 1, 3. With four equal keys the faces go from 1, 2, 3, 4
  // to 4, 3, 2, 1 and then, half by half, to 3, 4, 1, 2. Another sorting algorithm could order the
  // keys correctly and still fail here.
  const Case cases[] = {
      {"three keys", {3, 1, 2}, {2, 3, 1}},
      {"all equal: swapped pairwise from both ends, then each half", {5, 5, 5, 5}, {3, 4, 1, 2}},
      {"two pairs", {2, 1, 2, 1}, {4, 2, 1, 3}},
      {"one record", {7}, {1}},
      {"already sorted", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    std::vector<DepthRecord> r(c.keys.size() + 1, DepthRecord{-1, 0});
    for (size_t i = 0; i < c.keys.size(); ++i) r[i + 1] = {c.keys[i], static_cast<uint8_t>(i + 1)};
    // Both bounds are inclusive and count records from 1, so the last one is the number of keys,
    // not one past it.
    sortFaces(r.data(), 1, static_cast<int16_t>(c.keys.size()));
    std::vector<int> faces;
    for (size_t i = 1; i < r.size(); ++i) faces.push_back(r[i].face);
    EXPECT_EQ(faces, c.faces) << c.name;
    for (size_t i = 2; i < r.size(); ++i) EXPECT_LE(r[i - 1].key, r[i].key) << c.name;
    EXPECT_EQ(r[0].face, 0) << c.name << ": record 0 is outside the range";
  }
}

TEST(StepAngles, WrapModulo5000AndTablesHoldTheTurn) {
  const std::tuple<uint16_t, int32_t, uint16_t> cases[] = {
      {4999, 19, 18}, {0, -1, 4999}, {10, 5000, 10}, {2500, 2500, 0}, {4990, -9990, 0}};
  // The remainder operator keeps the sign in C++, so -1 has to be brought up to 4999, while 4990 -
  // 9990 = -5000 must give 0 and not 5000, which lies outside the steps 0..4999.
  for (auto [a, d, r] : cases) EXPECT_EQ(stepAngle(a, d), r) << a << "+" << d;
  auto t = std::make_unique<AngleTables>();
  buildAngleTables(*t);
  EXPECT_EQ(t->sinTable[0], 0);
  EXPECT_EQ(t->cosTable[0], 1);
  EXPECT_NEAR(t->sinTable[1250], 1, eps);
  EXPECT_NEAR(t->cosTable[2500], -1, eps);
  EXPECT_NEAR(t->sinTable[4999], std::sin(2 * M_PI * 4999 / 5000), eps);
}

TEST(Conversions, SignTruncAndNearestWithTiesToEven) {
  EXPECT_EQ(signOf(0.0), 0);
  EXPECT_EQ(signOf(-0.0), 0);
  // Without a tolerance, even the tiniest non-zero value has a sign.
  EXPECT_EQ(signOf(1e-300), 1);
  EXPECT_EQ(signOf(-7), -1);
  const std::tuple<double, int32_t, int32_t> cases[] = {
      {2.5, 2, 2}, {3.5, 3, 4}, {-2.5, -2, -2}, {-2.7, -2, -3}, {0.49, 0, 0}, {1e30, INT32_MAX, INT32_MAX}};
  // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The value 1e30 must saturate in
  // both conversions, since a plain cast of an out-of-range double to an integer is undefined in
  // C++.
  for (auto [v, t, n] : cases) {
    EXPECT_EQ(truncToInt(v), t) << v;
    EXPECT_EQ(nearestInt(v), n) << v;
  }
}

}  // namespace
