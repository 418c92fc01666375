// The end text screen: a rotating wire cube is drawn into a 72 x 72 bitmap, cut into 9 x 9 cells
// of 8 x 8 pixels and loaded as characters 91..171 each frame. The text screen holds a grid of
// 9 x 9 blocks of those characters, so every block shows the animation without a single screen
// cell being rewritten, and the framed end screen stands still in the middle. A key returns to
// the plain 80 x 25 screen with only the end screen on it, and the show is over.
#include <cmath>

#include "archive/archive.h"
#include "gfx/gfx.h"
#include "part2/part2.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace part2 {

namespace {

constexpr uint8_t endScreenLines = 18;
constexpr uint8_t endLineBytes = 36;      // 34 characters, CR, LF
constexpr uint8_t endLineShown = 34;
constexpr uint8_t endScreenColumn = 23;
constexpr uint8_t firstCubeChar = 91;
constexpr uint8_t cellsAcross = 9;
constexpr uint16_t bitmapSize = 72;
constexpr uint8_t background = 10;
constexpr uint8_t lineColour = 15;
constexpr uint16_t textCells = 16384;
// With nobody to press a key (headless, no terminal, no scripted key left), and always while the
// show is recorded, the cubes spin this long and the show ends as if a key had come: a recording
// ends by itself, whoever may still be at the terminal.
constexpr double unattendedSeconds = 10.0;

struct Vec {
  double x, y, z;
};
constexpr Vec cubeVertices[9] = {
    {0, 0, 0},  // vertices count from 1
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1},
};
constexpr uint8_t cubeEdges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                      {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
constexpr uint8_t bitTable[8] = {1, 2, 4, 8, 16, 32, 64, 128};

double cameraDistance = 4.0;
double angleA = -1.2;
double angleB = 0.0;

double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void writeEndScreenAt(uint8_t firstRow) {
  uint8_t line[endLineBytes];
  archive::openArchive();
  archive::seekArchive(archive::endScreen.offset);
  for (uint8_t i = 1; i <= endScreenLines; i++) {
    archive::readArchive(line, endLineBytes);
    writeEndLine(endScreenColumn, static_cast<uint8_t>(firstRow + i - 1), line);
  }
  archive::closeArchive();
}

// Row `row` of character 91 + n is bit 7 for the leftmost pixel of the cell.
void buildPatterns(uint8_t* patterns) {
  const gfx::Page bitmap = gfx::pageMemory(4);
  uint16_t n = 0;
  for (uint16_t cx = 1; cx <= cellsAcross; cx++) {
    for (uint16_t cy = 1; cy <= cellsAcross; cy++) {
      for (uint16_t row = 0; row < 8; row++) {
        uint8_t bits = 0;
        for (uint16_t b = 0; b < 8; b++) {
          uint16_t x = static_cast<uint16_t>(8 * (cx - 1) + b);
          uint16_t y = static_cast<uint16_t>(8 * (cy - 1) + row);
          if (bitmap[y * gfx::pageWidth + x] != background) bits = static_cast<uint8_t>(bits + bitTable[7 - b]);
        }
        patterns[n++] = bits;
      }
    }
  }
}

}  // namespace

// A cell left of column 0 is not written: it would land on the row above (or before the buffer).
void placeBlock(uint8_t columnBytes, uint8_t row) {
  uint8_t* text = pc::textMemory();
  for (int r = 1; r <= cellsAcross; r++) {
    for (int c = 1; c <= cellsAcross; c++) {
      int column = columnBytes / 2 + c - 2;
      if (column < 0) continue;
      int cell = (row + r - 1) * 80 + column;
      text[cell * 2] = static_cast<uint8_t>(firstCubeChar + 9 * (c - 1) + (r - 1));
    }
  }
}

void writeEndLine(uint8_t column, uint8_t row, const uint8_t* line) {
  uint8_t* text = pc::textMemory();
  for (uint8_t i = 0; i < endLineShown; i++) text[((row * 80) + column + i) * 2] = line[i];
}

void drawCube() {
  const double d = cameraDistance;
  const Vec c = {d * std::cos(angleA), d * std::sin(angleA) * std::sin(angleB),
                 d * std::sin(angleA) * std::cos(angleB)};
  const Vec f = {-c.x / d, -c.y / d, -c.z / d};
  const Vec h = {1, 0, std::cos(angleB)};
  Vec s = cross(h, f);
  double length = std::sqrt(dot(s, s));
  s = {s.x / length, s.y / length, s.z / length};
  const Vec t = cross(s, f);
  const double tS = -dot(s, c), tF = -dot(f, c), tT = -dot(t, c);

  int16_t px[9] = {}, py[9] = {};
  for (int v = 1; v <= 8; v++) {
    const Vec q = {cubeVertices[v].x - c.x, cubeVertices[v].y - c.y, cubeVertices[v].z - c.z};
    auto a = static_cast<int16_t>(std::trunc(15 * (dot(t, q) + tT)));
    auto b = static_cast<int16_t>(std::trunc(15 * (dot(s, q) + tS)));
    double z = dot(f, q) + tF + 10;
    auto a21 = static_cast<int16_t>(21 * a);
    auto b21 = static_cast<int16_t>(21 * b);
    px[v] = static_cast<int16_t>(static_cast<int16_t>(std::trunc(a21 / z)) + 36);
    py[v] = static_cast<int16_t>(36 - static_cast<int16_t>(std::trunc(b21 / z)));
  }
  for (const auto& e : cubeEdges)
    gfx::drawLine(static_cast<uint16_t>(px[e[0]]), static_cast<uint16_t>(py[e[0]]),
                  static_cast<uint16_t>(px[e[1]]), static_cast<uint16_t>(py[e[1]]), lineColour);
}

void animateEndBlocks() {
  screenOff();
  gfx::setTextMode();
  screenOn();
  pc::consoleSetAttribute(static_cast<uint8_t>(pc::consoleAttribute() & 0x0F));
  pc::consoleClearScreen();
  uint8_t* text = pc::textMemory();
  for (uint16_t cell = 0; cell < textCells; cell++) text[cell * 2 + 1] = 7;

  for (uint8_t bx = 0; bx <= 9; bx++)
    for (uint8_t by = 0; by <= 5; by++) placeBlock(static_cast<uint8_t>(16 * bx), static_cast<uint8_t>(8 * by));
  writeEndScreenAt(16);

  cameraDistance = 4.0;
  angleA = -1.2;
  angleB = 0.0;
  pc::biosLoadRom8x8Font();
  pc::biosSetCursor(50, 0);   // off the visible screen

  uint8_t* patterns = gfx::pageMemory(5);
  const double started = pc::machineSeconds();
  do {
    gfx::selectPage(4);
    gfx::fillRect(0, bitmapSize, bitmapSize, background);
    drawCube();
    angleA += 0.02;
    angleB += 0.01;
    buildPatterns(patterns);
    gfx::waitRetrace();
    // Also switches the screen to 8-line characters: 80 x 50 from the first frame on.
    pc::biosLoadUserFont(patterns, 8, 81, firstCubeChar);
  } while (!pc::keyPressed() &&
           ((pc::keyCanArrive() && !pc::runUnattended()) ||
            pc::machineSeconds() - started < unattendedSeconds));
  flushKeyboard();
}

// The screen stays as it is when the program ends; one frame boundary hands it to the window and
// to captures, which would otherwise never see it.
void showFinalEndScreen() {
  gfx::setTextMode();
  writeEndScreenAt(1);
  pc::endFrame();
}

void runEndEffect() {
  animateEndBlocks();
  showFinalEndScreen();
  pc::exitProgram(0);
}

}  // namespace part2
