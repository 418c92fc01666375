// The module composer: reads a score (assets/music/*.txt), synthesises its instruments and
// writes the S3M module.   usage: velmor-compose SCORE.txt OUT.s3m
//
// A score is read line by line ('#' after a blank or at the line's start begins a comment):
//   title TEXT | speed N | tempo N | global N | mix N      module settings
//   loop BAR                      the bar the song continues from after its last bar
//   instrument ID RECIPE vol=V name=TEXT...                a synthesised sample (synth.cpp)
//   drums L=ID ...                lower-case letters that stand for drum instruments
//   channel ID pan=P [voices=N]   N module channels under one name (chords spread over them)
//   phrase NAME TOKENS...         notes, one token a row; repeated lines append
//   section NAME bars=N           a part of the song, followed by its lines:
//     chords C C+C ...            one chord per bar, or two joined by '+' (half a bar each)
//     play CHANNEL PHRASE [ins=ID] [oct=N] [tr=N] [vol=PCT] [at=BAR[.ROW]] [to=BAR[.ROW]] [once]
//                                 the phrase repeats from at= to to= (or the section's end)
//     echo CHANNEL SOURCE delay=ROWS vol=PCT [tr=N]
// Tokens: '.' nothing, '-' note cut, a note (C4, F#3, Bb2), a drum letter, a chord tone
// (1..7 from the chord's root up, ' raises and , lowers an octave, in the octave oct=), or P:
// the whole chord voiced over the channel's voices, moving to the nearest inversion. Any token
// may carry ":VOLUME" (0..64) and ":EFFECT" (an S3M command letter and two hex digits, e.g. D04).
// Bar lines '|' are ignored.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/music/s3m_writer.h"
#include "assets/music/synth.h"

namespace {

constexpr int rowsPerBar = 16;

struct Channel {
  std::string name;
  int first = 0;  // index of its first module channel
  int voices = 1;
  uint8_t pan = 8;
};

struct Score {
  s3m::Song song;
  std::map<std::string, int> instruments;  // id -> 1-based sample number
  std::map<char, int> drums;
  std::vector<Channel> channels;
  std::map<std::string, std::vector<std::string>> phrases;
  int loopBar = 0;
  // The section being read.
  int sectionRow = 0, sectionBars = 0;
  std::vector<std::vector<int>> chordRows;      // per row of the section: chord tones (semitones)
  std::map<int, std::vector<int>> lastVoicing;  // per channel: the previous chord voicing
};

[[noreturn]] void fail(int line, const std::string& message) {
  std::fprintf(stderr, "score line %d: %s\n", line, message.c_str());
  std::exit(1);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// key=value arguments after the first `skip` words.
std::map<std::string, std::string> arguments(const std::vector<std::string>& w, size_t skip) {
  std::map<std::string, std::string> args;
  for (size_t i = skip; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    if (eq == std::string::npos)
      args[w[i]] = "";
    else
      args[w[i].substr(0, eq)] = w[i].substr(eq + 1);
  }
  return args;
}

int number(int line, const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') fail(line, "not a number: " + text);
  return static_cast<int>(v);
}

// "F#3" -> semitone number octave * 12 + pitch class; -1 when the text is not a note.
int parseNote(const std::string& t) {
  static const int pitch[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (t.size() < 2 || t[0] < 'A' || t[0] > 'G') return -1;
  int n = pitch[t[0] - 'A'];
  size_t i = 1;
  if (t[i] == '#') {
    ++n;
    ++i;
  } else if (t[i] == 'b') {
    --n;
    ++i;
  }
  if (i + 1 != t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return -1;
  return (t[i] - '0') * 12 + n;
}

// "Am7" -> intervals from its root (root as semitone 0..11 in `root`).
std::vector<int> parseChord(int line, const std::string& text, int& root) {
  root = parseNote(text.substr(0, text[1] == '#' || text[1] == 'b' ? 2 : 1) + "0");
  if (root < 0) fail(line, "not a chord: " + text);
  const std::string kind =
      text.substr(text.size() > 1 && (text[1] == '#' || text[1] == 'b') ? 2 : 1);
  static const std::map<std::string, std::vector<int>> kinds = {
      {"", {0, 4, 7}},          {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},
      {"m7", {0, 3, 7, 10}},    {"maj7", {0, 4, 7, 11}}, {"sus4", {0, 5, 7}},
      {"sus2", {0, 2, 7}},      {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 10, 14}},
      {"madd9", {0, 3, 7, 14}}, {"6", {0, 4, 7, 9}},     {"m6", {0, 3, 7, 9}},
  };
  const auto it = kinds.find(kind);
  if (it == kinds.end()) fail(line, "unknown chord kind: " + text);
  return it->second;
}

uint8_t noteByte(int line, int semitone) {
  if (semitone < 0 || semitone >= 8 * 12) fail(line, "note out of range");
  return static_cast<uint8_t>(((semitone / 12) << 4) | (semitone % 12));
}

// Chord tone n (1-based) of the chord at a row, in octave `octave`.
int chordTone(const std::vector<int>& chord, int n, int octave) {
  const int size = static_cast<int>(chord.size()) - 1;  // chord[0] is the root's pitch class
  const int i = n - 1;
  return octave * 12 + chord[0] + chord[1 + i % size] + 12 * (i / size);
}

// The chord spread over `voices` notes near the previous voicing (or around the octave).
std::vector<int> voiceChord(const std::vector<int>& chord, int voices, int octave,
                            const std::vector<int>& previous) {
  std::vector<int> tones(chord.begin() + 1, chord.end());
  while (static_cast<int>(tones.size()) > voices && tones.size() > 2)
    tones.erase(tones.begin() + 2);  // drop the fifth first
  const size_t given = tones.size();
  for (size_t k = 0; static_cast<int>(tones.size()) < voices; ++k)
    tones.push_back(tones[k % given] + 12);
  std::vector<int> best;
  int bestCost = 1 << 30;
  const int centre = octave * 12 + 7;
  for (size_t rotation = 0; rotation < tones.size(); ++rotation) {
    for (int shift = -2; shift <= 2; ++shift) {
      std::vector<int> v;
      int last = -100;
      for (size_t j = 0; j < static_cast<size_t>(voices); ++j) {
        int t = octave * 12 + chord[0] + tones[(rotation + j) % tones.size()] % 12 + 12 * shift;
        while (t <= last) t += 12;
        v.push_back(t);
        last = t;
      }
      int cost = 0;
      if (previous.size() == v.size())
        for (size_t j = 0; j < v.size(); ++j) cost += std::abs(v[j] - previous[j]);
      else
        for (int t : v) cost += std::abs(t - centre);
      cost += 2 * std::abs((v.front() + v.back()) / 2 - centre);  // stay in the register
      if (cost < bestCost) {
        bestCost = cost;
        best = v;
      }
    }
  }
  return best;
}

struct Placement {
  int instrument = 0, octave = 3, transpose = 0, volumePercent = 100;
};

uint8_t scaledVolume(const Score& s, int instrument, int explicitVolume, int percent) {
  if (explicitVolume < 0 && percent == 100) return s3m::noVolume;
  const int base =
      explicitVolume >= 0
          ? explicitVolume
          : (instrument > 0 ? s.song.samples[static_cast<size_t>(instrument - 1)].volume : 64);
  return static_cast<uint8_t>(std::min(64, base * percent / 100));
}

// Writes one token at an absolute row of a channel.
void placeToken(Score& s, int line, const Channel& ch, int row, const std::string& token,
                const Placement& p) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : token) {
    if (c == ':') {
      parts.push_back(part);
      part.clear();
    } else
      part += c;
  }
  parts.push_back(part);
  const std::string head = parts[0];
  int volume = -1;
  uint8_t command = 0, info = 0;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& q = parts[i];
    if (q.empty()) continue;
    if (std::isdigit(static_cast<unsigned char>(q[0])))
      volume = std::min(64, number(line, q));
    else if (q.size() == 3 && q[0] >= 'A' && q[0] <= 'Z') {
      command = static_cast<uint8_t>(q[0] - 'A' + 1);
      info = static_cast<uint8_t>(std::strtol(q.substr(1).c_str(), nullptr, 16));
    } else
      fail(line, "bad token part: " + token);
  }
  auto& cells = s.song.rows[static_cast<size_t>(row)];
  const std::vector<int>& chord = s.chordRows[static_cast<size_t>(row - s.sectionRow)];

  auto put = [&](int voice, uint8_t note, int instrument) {
    s3m::Cell& c = cells[static_cast<size_t>(ch.first + voice)];
    c.note = note;
    c.instrument = note == s3m::noteCut ? 0 : static_cast<uint8_t>(instrument);
    c.volume =
        note == s3m::noteCut ? s3m::noVolume : scaledVolume(s, instrument, volume, p.volumePercent);
  };
  auto needInstrument = [&]() {
    if (p.instrument == 0) fail(line, "notes on channel " + ch.name + " need ins=");
    return p.instrument;
  };

  if (head == "." || head.empty()) {
    for (int v = 0; v < ch.voices && volume >= 0; ++v)
      cells[static_cast<size_t>(ch.first + v)].volume = static_cast<uint8_t>(volume);
  } else if (head == "-") {
    for (int v = 0; v < ch.voices; ++v) put(v, s3m::noteCut, 0);
  } else if (head == "P") {
    if (chord.empty()) fail(line, "P outside chords");
    std::vector<int>& last = s.lastVoicing[ch.first];
    last = voiceChord(chord, ch.voices, p.octave, last);
    for (int v = 0; v < ch.voices; ++v)
      put(v, noteByte(line, last[static_cast<size_t>(v)] + p.transpose), needInstrument());
  } else if (std::isdigit(static_cast<unsigned char>(head[0]))) {
    if (chord.empty()) fail(line, "chord tone outside chords");
    int octave = p.octave;
    for (size_t i = 1; i < head.size(); ++i)
      octave += head[i] == '\'' ? 1 : (head[i] == ',' ? -1 : 0);
    put(0, noteByte(line, chordTone(chord, head[0] - '0', octave) + p.transpose), needInstrument());
  } else if (parseNote(head) >= 0) {
    put(0, noteByte(line, parseNote(head) + p.transpose), needInstrument());
  } else if (head.size() == 1 && s.drums.count(head[0])) {
    put(0, noteByte(line, 4 * 12), s.drums[head[0]]);  // drums sound at their own rate: C-4
  } else {
    fail(line, "unknown token: " + token);
  }
  if (command != 0) {  // a chord or an empty step slides every voice; a note only its own
    const bool allVoices = head == "P" || head == "." || head.empty();
    for (int v = 0; v < (allVoices ? ch.voices : 1); ++v) {
      s3m::Cell& c = cells[static_cast<size_t>(ch.first + v)];
      c.command = command;
      c.info = info;
    }
  }
}

const Channel& findChannel(const Score& s, int line, const std::string& name) {
  for (const Channel& c : s.channels)
    if (c.name == name) return c;
  fail(line, "unknown channel: " + name);
}

int findInstrument(const Score& s, int line, const std::string& id) {
  const auto it = s.instruments.find(id);
  if (it == s.instruments.end()) fail(line, "unknown instrument: " + id);
  return it->second;
}

void startSection(Score& s, int line, int bars) {
  s.sectionRow = static_cast<int>(s.song.rows.size());
  s.sectionBars = bars;
  if (bars <= 0) fail(line, "a section needs bars=");
  s.song.rows.resize(s.song.rows.size() + static_cast<size_t>(bars * rowsPerBar),
                     std::vector<s3m::Cell>(s.song.pans.size()));
  s.chordRows.assign(static_cast<size_t>(bars * rowsPerBar), {});
}

void readChords(Score& s, int line, const std::vector<std::string>& w) {
  int bar = 0;
  for (size_t i = 1; i < w.size(); ++i, ++bar) {
    std::vector<std::string> halves;
    std::string h;
    for (char c : w[i]) {
      if (c == '+') {
        halves.push_back(h);
        h.clear();
      } else
        h += c;
    }
    halves.push_back(h);
    const int span = rowsPerBar / static_cast<int>(halves.size());
    for (size_t k = 0; k < halves.size(); ++k) {
      int root = 0;
      std::vector<int> intervals = parseChord(line, halves[k], root);
      std::vector<int> chord{root};
      chord.insert(chord.end(), intervals.begin(), intervals.end());
      for (int r = 0; r < span; ++r) {
        const int row = bar * rowsPerBar + static_cast<int>(k) * span + r;
        if (row < static_cast<int>(s.chordRows.size()))
          s.chordRows[static_cast<size_t>(row)] = chord;
      }
    }
  }
  // Fewer chords than bars: the progression repeats.
  const int given = bar * rowsPerBar;
  for (size_t row = static_cast<size_t>(given); given > 0 && row < s.chordRows.size(); ++row)
    s.chordRows[row] = s.chordRows[row % static_cast<size_t>(given)];
}

void play(Score& s, int line, const std::vector<std::string>& w) {
  if (w.size() < 3) fail(line, "play CHANNEL PHRASE ...");
  const Channel& ch = findChannel(s, line, w[1]);
  const auto phrase = s.phrases.find(w[2]);
  if (phrase == s.phrases.end() || phrase->second.empty()) fail(line, "unknown phrase: " + w[2]);
  auto args = arguments(w, 3);
  Placement p;
  if (args.count("ins")) p.instrument = findInstrument(s, line, args["ins"]);
  if (args.count("oct")) p.octave = number(line, args["oct"]);
  if (args.count("tr")) p.transpose = number(line, args["tr"]);
  if (args.count("vol")) p.volumePercent = number(line, args["vol"]);
  auto position = [&](const std::string& at) {  // BAR or BAR.ROW inside the section
    const size_t dot = at.find('.');
    return number(line, at.substr(0, dot)) * rowsPerBar +
           (dot == std::string::npos ? 0 : number(line, at.substr(dot + 1)));
  };
  const int start = args.count("at") ? position(args["at"]) : 0;
  int end = args.count("once") ? start + static_cast<int>(phrase->second.size())
                               : s.sectionBars * rowsPerBar;
  if (args.count("to")) end = std::min(end, position(args["to"]));
  if (start >= s.sectionBars * rowsPerBar) fail(line, "at= past the section's end");
  for (int r = start; r < std::min(end, s.sectionBars * rowsPerBar); ++r) {
    const std::string& token =
        phrase->second[static_cast<size_t>(r - start) % phrase->second.size()];
    placeToken(s, line, ch, s.sectionRow + r, token, p);
  }
}

void echo(Score& s, int line, const std::vector<std::string>& w) {
  if (w.size() < 3) fail(line, "echo CHANNEL SOURCE delay=ROWS vol=PCT");
  const Channel& target = findChannel(s, line, w[1]);
  const Channel& source = findChannel(s, line, w[2]);
  auto args = arguments(w, 3);
  const int delay = args.count("delay") ? number(line, args["delay"]) : 3;
  const int percent = args.count("vol") ? number(line, args["vol"]) : 50;
  const int transpose = args.count("tr") ? number(line, args["tr"]) : 0;
  const int end = s.sectionRow + s.sectionBars * rowsPerBar;
  for (int r = end - 1; r >= s.sectionRow; --r) {
    const s3m::Cell& from = s.song.rows[static_cast<size_t>(r)][static_cast<size_t>(source.first)];
    const int to = r + delay;
    if (from.note == s3m::noNote || to >= end) continue;
    s3m::Cell& c = s.song.rows[static_cast<size_t>(to)][static_cast<size_t>(target.first)];
    c.note = from.note;
    c.instrument = from.instrument;
    if (from.note != s3m::noteCut) {
      const int semitone = (from.note >> 4) * 12 + (from.note & 15) + transpose;
      c.note = noteByte(line, semitone);
      const int base = from.volume != s3m::noVolume
                           ? from.volume
                           : s.song.samples[static_cast<size_t>(from.instrument - 1)].volume;
      c.volume = static_cast<uint8_t>(base * percent / 100);
    }
  }
}

Score readScore(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  Score s;
  bool inSection = false;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1))
      if (hash == 0 || std::isspace(static_cast<unsigned char>(line[hash - 1]))) {  // not F#4
        line.erase(hash);
        break;
      }
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    const std::string& key = w[0];
    auto rest = [&]() {
      const size_t at = line.find(key) + key.size();
      const size_t from = line.find_first_not_of(" \t", at);
      return from == std::string::npos ? std::string()
                                       : line.substr(from, line.find_last_not_of(" \t") + 1 - from);
    };
    if (key == "title")
      s.song.title = rest();
    else if (key == "speed")
      s.song.speed = static_cast<uint8_t>(number(lineNumber, w.at(1)));
    else if (key == "tempo")
      s.song.tempo = static_cast<uint8_t>(number(lineNumber, w.at(1)));
    else if (key == "global")
      s.song.globalVolume = static_cast<uint8_t>(number(lineNumber, w.at(1)));
    else if (key == "mix")
      s.song.mixVolume = static_cast<uint8_t>(number(lineNumber, w.at(1)));
    else if (key == "loop")
      s.loopBar = number(lineNumber, w.at(1));
    else if (key == "instrument") {
      if (w.size() < 3) fail(lineNumber, "instrument ID RECIPE vol=V name=TEXT");
      synth::Sample sample;
      if (!synth::makeInstrument(w[2], sample)) fail(lineNumber, "unknown recipe: " + w[2]);
      auto args = arguments(w, 3);
      if (args.count("vol")) sample.volume = static_cast<uint8_t>(number(lineNumber, args["vol"]));
      const size_t name = line.find("name=");
      sample.name = name == std::string::npos ? w[1] : line.substr(name + 5);
      s.song.samples.push_back(std::move(sample));
      s.instruments[w[1]] = static_cast<int>(s.song.samples.size());
    } else if (key == "drums") {
      for (size_t i = 1; i < w.size(); ++i) {
        if (w[i].size() < 3 || w[i][1] != '=' || !std::islower(static_cast<unsigned char>(w[i][0])))
          fail(lineNumber, "drums L=ID ...");
        s.drums[w[i][0]] = findInstrument(s, lineNumber, w[i].substr(2));
      }
    } else if (key == "channel") {
      if (inSection) fail(lineNumber, "channels come before the sections");
      auto args = arguments(w, 2);
      Channel c;
      c.name = w.at(1);
      c.first = static_cast<int>(s.song.pans.size());
      c.voices = args.count("voices") ? number(lineNumber, args["voices"]) : 1;
      c.pan = static_cast<uint8_t>(args.count("pan") ? number(lineNumber, args["pan"]) : 8);
      for (int v = 0; v < c.voices; ++v) s.song.pans.push_back(c.pan);
      s.channels.push_back(c);
    } else if (key == "phrase") {
      auto& tokens = s.phrases[w.at(1)];
      for (size_t i = 2; i < w.size(); ++i)
        if (w[i] != "|") tokens.push_back(w[i]);
    } else if (key == "section") {
      inSection = true;
      startSection(s, lineNumber, number(lineNumber, arguments(w, 2)["bars"]));
    } else if (key == "chords") {
      if (!inSection) fail(lineNumber, "chords outside a section");
      readChords(s, lineNumber, w);
    } else if (key == "play") {
      if (!inSection) fail(lineNumber, "play outside a section");
      play(s, lineNumber, w);
    } else if (key == "echo") {
      if (!inSection) fail(lineNumber, "echo outside a section");
      echo(s, lineNumber, w);
    } else {
      fail(lineNumber, "unknown keyword: " + key);
    }
  }
  s.song.loopRow = s.loopBar * rowsPerBar;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SCORE.txt OUT.s3m\n", argv[0]);
    return 2;
  }
  const Score score = readScore(argv[1]);
  std::string error;
  const std::vector<uint8_t> module = s3m::writeModule(score.song, error);
  if (module.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()),
            static_cast<std::streamsize>(module.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  const double rowSeconds = score.song.speed * 2.5 / score.song.tempo;
  std::printf("%s: %zu rows (%.1f s), %zu channels, %zu samples, %zu bytes\n", argv[2],
              score.song.rows.size(), score.song.rows.size() * rowSeconds, score.song.pans.size(),
              score.song.samples.size(), module.size());
  return 0;
}
