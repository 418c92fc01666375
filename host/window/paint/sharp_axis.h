// One axis of the sharp scaling (present_surface.cpp paints with two of them, the columns and
// the rows): every source pixel is repeated sharpFactor() times, and that repeated picture is
// stretched smoothly to the output size, so that only the edges between source pixels blend.
// Plain arithmetic over sizes, without SDL or any state of the window: its tests work it out
// for sizes on their own.
#pragma once
#include <cstdint>
#include <vector>

namespace host::present {

struct SharpAxis {
  // After build: for every output pixel the source pixel it shows (`first`) and, on the edge
  // between two source pixels, how much of the next one is blended in (`weight`, 0..255 of 256).
  std::vector<int> first;
  std::vector<uint16_t> weight;

  // The output pixels [begins[from], ends[to]) are those that show any of the source pixels
  // [from, to]: begins[s] is the first that shows s or a later one, ends[s] the first past those
  // that show s or an earlier one (set by build).
  std::vector<int> begins, ends;

  // `source` pixels over `output` pixels (both at least 1).
  void build(int source, int output);

  // For the columns, after build: the output pixels as pieces, each a run of whole pixels of one
  // source pixel and the pixel after it, a blend of that source pixel with the next (weight 0
  // when the run ends without a blend, and that pixel then belongs to the next piece). Drawn left
  // to right a piece at a time, whatever a piece writes beyond its own pixels the later pieces
  // write again.
  struct Piece {
    int x;             // its first output pixel
    int source, next;  // the source pixel it shows and the one blended in (clamped to the row)
    int length;        // whole pixels before the blend pixel
    uint16_t weight;
  };
  std::vector<Piece> pieces;
  std::vector<int> pieceOf;  // for each output pixel, the piece that draws it
  // Where the pieces are hardly longer than a pixel (the picture less than twice the frame, so
  // that most output pixels are blends), each output pixel is rather blended on its own: the
  // source pixel blended in (clamped to the row), and the weight four times over, for the four
  // bytes of the pixel.
  bool byPixel = false;
  std::vector<int> second;
  std::vector<uint8_t> byteWeights;

  void buildPieces(int source, int output);

 private:
  void buildSpans(int source);
};

}  // namespace host::present
