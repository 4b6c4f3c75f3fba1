/*
 * Checks the translation of bytes between door and caller on the bare classes, with no line or
 * endpoint around them. Door output goes through LineEncoder; caller input goes through
 * Utf8Decoder and KeyNormaliser, which change the buffer in place and return how many bytes are
 * left in it. All three remember things between calls, so a case lists several writes or reads for
 * one object, and the next case starts with a new one. Time is a plain number handed to the
 * normaliser, so holds run out without waiting.
 */
#include "platform/host/lines/line_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::host {
namespace {

// Returns what this one write produced, since the queue is new on each call. An unfinished
// sequence or the cursor's column lives on in the encoder, so the writes of one case must share
// it.
std::string Encode(LineEncoder& encoder, const std::string& door) {
  ByteQueue out;
  encoder.Encode(reinterpret_cast<const uint8_t*>(door.data()), door.size(), out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Each read's bytes through one decoder or normaliser (with room for what it held back), the
// results joined by "|".
template <typename Transform>
std::string Reads(Transform& transform, const std::vector<std::string>& reads) {
  std::string joined;
  for (size_t i = 0; i < reads.size(); ++i) {
    std::string bytes = reads[i];
    const size_t size = bytes.size();
    // A read can give back more than it brought: after a held ESC O, the single byte B comes out
    // as the three bytes ESC [ B. The transform writes these into the same buffer, which would
    // overrun without the spare room; size still tells it how many bytes are input.
    bytes.resize(size + KeyNormaliser::kMostHeld);
    size_t kept = transform(reinterpret_cast<uint8_t*>(bytes.data()), size);
    // Testing the index and not whether joined is empty keeps the bar after a first read that gave
    // nothing, as in "|\x1b[By".
    if (i > 0) joined += '|';
    joined += bytes.substr(0, kept);
  }
  return joined;
}

// Glyphs are translated outside escape sequences, while the sequences themselves pass through. A
// clear of the whole screen gets ESC [ H added, and the first parameter decides what is such a
// clear: 02 is one, 0;2 is not. By the ANSI rules a J without parameter clears from the cursor
// down, so a full clear is sent after it to match the sysop's screen.
TEST(LineEncoder, DoorBytesAsAUtf8CallerGetsThem) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::string caller;
  } cases[] = {
      {"ASCII as it is", {"Hello, caller!"}, "Hello, caller!"},
      {"blocks and boxes", {"\xDB\xB0\xB1\xB2\xC9\xCD\xBB\xFE"}, "█░▒▓╔═╗■"},
      {"letters", {"\x82\x94\x81\x9A"}, "éöüÜ"},
      {"control codes the PC shows as glyphs", {"\x01\x02\x03\x0E\x10\x11\x1A\x1F\x7F"}, "☺☻♥♫►◄→▼⌂"},
      {"NUL is the PC's blank", {std::string("a\0b", 3)}, "a b"},
      {"the controls a terminal acts on", {"\x1b\r\n\x08\x07\t"}, "\x1b\r\n\x08\x07\t"},
      {"FF clears and homes",
       {"a\x0c"
        "b"},
       "a\x0c\x1b[2J\x1b[Hb"},
      {"0xFF is no telnet IAC any more", {"\xFF"}, "\xC2\xA0"},
      {"colours pass", {"\x1b[1;33;44m\xDB\x1b[0m"}, "\x1b[1;33;44m█\x1b[0m"},
      {"a clear homes the cursor", {"\x1b[9;60H\x1b[2J*"}, "\x1b[9;60H\x1b[2J\x1b[H*"},
      {"a clear with leading zeros", {"\x1b[02J"}, "\x1b[02J\x1b[H"},
      {"a J without parameter clears all on the sysop's screen", {"\x1b[J"}, "\x1b[J\x1b[2J\x1b[H"},
      {"clears below and above do not move the cursor", {"\x1b[0J\x1b[1J\x1b[3J"}, "\x1b[0J\x1b[1J\x1b[3J"},
      {"a 2 after the first parameter is no clear", {"\x1b[0;2J"}, "\x1b[0;2J"},
      {"private marks and intermediates pass", {"\x1b[?25l\x1b[=7h\x1b[1 q"}, "\x1b[?25l\x1b[=7h\x1b[1 q"},
      {"a sequence split between writes", {"\x1b", "[", "2", "J\xB0"}, "\x1b[2J\x1b[H░"},
      {"two-byte escapes pass",
       {"\x1bM\x1b"
        "7"},
       "\x1bM\x1b"
       "7"},
      {"a high byte ends a sequence and is text", {"\x1b[1\xDB"}, "\x1b[1█"},
      {"an ESC inside a sequence starts another", {"\x1b[1\x1b[2J"}, "\x1b[1\x1b[2J\x1b[H"},
      {"a CR inside a sequence is a control", {"\x1b[\r\x01"}, "\x1b[\r☺"},
  };
  for (const Case& c : cases) {
    LineEncoder encoder(LineEncoding::kUtf8);
    std::string caller;
    // The clear split over four writes gets its home only if the encoder still knows at the J that
    // ESC [ 2 came before.
    for (const std::string& write : c.writes) caller += Encode(encoder, write);
    EXPECT_EQ(caller, c.caller) << c.what;
  }
}

// A code page 437 line's bytes pass as they are (a BBS terminal wraps at once, as the sysop's
// screen does); only a clear of the whole screen gets the home that other terminals need.
TEST(LineEncoder, DoorBytesAsACp437CallerGetsThem) {
  // FF and ESC are left out because they start the clear and sequence handling. From 0x0E on, art
  // holds 241 bytes without a CR, far more than 80 columns, so a line end slipped in after the
  // last column would show.
  std::string art;
  for (int byte = 1; byte < 256; ++byte)
    if (byte != 0x0C && byte != 0x1B) art += static_cast<char>(byte);
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::string caller;
  } cases[] = {
      {"every byte but FF and ESC as it is, no line end after the last column", {art + art}, art + art},
      {"a clear homes the cursor", {"\x1b[9;60H\x1b[2J*"}, "\x1b[9;60H\x1b[2J\x1b[H*"},
      {"a J without parameter clears all on the sysop's screen", {"\xDB\x1b[J\xDB"}, "\xDB\x1b[J\x1b[2J\x1b[H\xDB"},
      {"FF clears and homes", {"a\x0c\xB0"}, "a\x0c\x1b[2J\x1b[H\xB0"},
      {"clears below and above stay", {"\x1b[0J\x1b[1J\x1b[0;2J"}, "\x1b[0J\x1b[1J\x1b[0;2J"},
      {"a clear split between writes", {"\xC9\x1b", "[", "2", "J\xBB"}, "\xC9\x1b[2J\x1b[H\xBB"},
      {"a high byte ends a sequence", {"\x1b[2\xDBJ"}, "\x1b[2\xDBJ"},
  };
  for (const Case& c : cases) {
    LineEncoder encoder(LineEncoding::kCp437);
    std::string caller;
    for (const std::string& write : c.writes) caller += Encode(encoder, write);
    EXPECT_EQ(caller, c.caller) << c.what;
  }
}

// Many terminals keep the cursor in the last column until the next glyph arrives, while the PC
// moves on at once, so the encoder adds CR LF after a glyph in column 80. For that it has to
// follow the column through moves, saves and clears. From column 70, a move of 10 reaches 80 and
// the Z gets its line end; a move of 11 would reach 81, so the column stays and the Z gets none. A
// full line followed by the door's own CR LF therefore ends in two line ends.
TEST(LineEncoder, AGlyphInTheLastColumnMovesTheCursorOnAsOnThePc) {
  // Seventy-nine glyphs leave the cursor in column 80, so the next glyph is the one that fills the
  // last column.
  const std::string x79(79, 'x'), x40(40, 'x');
  std::string blocks, blocksUtf8;
  for (int i = 0; i < 80; ++i) blocks += "\xDB", blocksUtf8 += "█";
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::string caller;
  } cases[] = {
      {"eighty glyphs", {blocks}, blocksUtf8 + "\r\n"},
      {"eighty over two writes", {x40, x40}, x79 + "x\r\n"},
      {"a full line and its own CR LF", {x79 + "x\r\nx"}, x79 + "x\r\n\r\nx"},
      {"seventy-nine and CR LF", {x79 + "\r\n"}, x79 + "\r\n"},
      {"a glyph put in the last column", {"\x1b[5;80H\x01"}, "\x1b[5;80H☺\r\n"},
      {"moved right to it", {"\x1b[5;70H\x1b[10CZ"}, "\x1b[5;70H\x1b[10CZ\r\n"},
      {"a move past the screen leaves the column", {"\x1b[5;70H\x1b[11CZ"}, "\x1b[5;70H\x1b[11CZ"},
      {"moved left from it", {"\x1b[5;80H\x08Z\x1b[3DZ"}, "\x1b[5;80H\x08Z\x1b[3DZ"},
      {"restored to it", {"\x1b[1;80H\x1b[s\x1b[HZ\x1b[uZ"}, "\x1b[1;80H\x1b[s\x1b[HZ\x1b[uZ\r\n"},
      {"a clear starts the column again", {x79 + "\x1b[2JZ"}, x79 + "\x1b[2J\x1b[HZ"},
      {"a CR does", {x79 + "\rZ"}, x79 + "\rZ"},
      {"a line feed does not", {x79 + "\nZ"}, x79 + "\nZ\r\n"},
      {"a TAB is one cell on the PC", {std::string(78, 'x') + "\tZ"}, std::string(78, 'x') + "\tZ\r\n"},
  };
  for (const Case& c : cases) {
    LineEncoder encoder(LineEncoding::kUtf8);
    std::string caller;
    for (const std::string& write : c.writes) caller += Encode(encoder, write);
    EXPECT_EQ(caller, c.caller) << c.what;
  }
}

TEST(LineEncoder, EveryGlyphDecodesToItsByte) {
  // Each byte that is not a control a terminal acts on comes back as itself through the decoder
  // (NUL as the blank it shares with the space).
  for (int byte = 0; byte < 256; ++byte) {
    // A new encoder for each byte: one that had just seen ESC would take the next byte as part of
    // a sequence and not as a glyph.
    LineEncoder encoder(LineEncoding::kUtf8);
    std::string caller = Encode(encoder, std::string(1, static_cast<char>(byte)));
    // The encoder passes an ESC on at once and does not wait to see what follows it.
    if (byte == 0x1B) {
      EXPECT_EQ(caller, "\x1b");
      continue;
    }
    if (byte == 0x0C) continue;  // FF, with its clear
    Utf8Decoder decoder;
    size_t kept = decoder.Decode(reinterpret_cast<uint8_t*>(caller.data()), caller.size());
    // The decoder writes over its input, so the three bytes of a full block shrink to 0xDB in
    // caller[0]. With nothing kept, caller[0] would still hold an encoded byte and the comparison
    // below would mean nothing.
    ASSERT_EQ(kept, 1u) << byte;
    EXPECT_EQ(static_cast<uint8_t>(caller[0]), byte == 0 ? ' ' : byte) << byte;
  }
}

// Malformed input vanishes without a mark, while a valid character that code page 437 lacks
// becomes a question mark. A character cut between reads gives nothing until its last byte is
// there: E2, then 96, then 88 z yields two empty results and then 0xDB z. If another byte comes
// instead, the cut character is dropped and that byte is handled afresh, which is why the A and
// the ESC survive.
TEST(Utf8Decoder, CallerBytesAsTheDoorGetsThem) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string door;  // each read's result, joined by "|"
  } cases[] = {
      {"ASCII and controls", {"ab\r\x1b[A\x7f"}, "ab\r\x1b[A\x7f"},
      {"letters and glyphs", {"é█½☺"}, "\x82\xDB\xAB\x01"},
      {"no glyph in code page 437", {"€x😀"}, "?x?"},
      {"the no-break space is 0xFF", {"\xC2\xA0"}, "\xFF"},
      {"a character cut between reads", {"a\xE2", "\x96", "\x88z"}, "a||\xDBz"},
      {"a cut character drops, the byte after it stays",
       {"\xE2\x96"
        "A\xC3\x1b[B"},
       "A\x1b[B"},
      {"a continuation byte alone",
       {"\x80"
        "a\xBF"},
       "a"},
      {"bytes that start nothing",
       {"\xC0\xAF\xC1\xBF\xF5\x80\xFF"
        "b"},
       "b"},
      {"overlong forms",
       {"\xE0\x80\xAF\xF0\x80\x80\xAF"
        "c"},
       "c"},
      {"surrogates and past Unicode",
       {"\xED\xA0\x80\xF4\x90\x80\x80"
        "d"},
       "d"},
      {"a raw CP437 byte on a UTF-8 line",
       {"\xDB"
        "e"},
       "e"},
  };
  for (const Case& c : cases) {
    Utf8Decoder decoder;
    auto decode = [&](uint8_t* data, size_t size) { return decoder.Decode(data, size); };
    EXPECT_EQ(Reads(decode, c.reads), c.door) << c.what;
  }
}

// Control codes stay as they are here, although the encoder turns some of them into glyphs: a
// caller's plain 0x01 and a smiling face both reach the door as 0x01.
TEST(Utf8Decoder, EveryAsciiByteIsItself) {
  std::string ascii;
  for (int byte = 0; byte < 0x80; ++byte) ascii += static_cast<char>(byte);
  std::string bytes = ascii;
  Utf8Decoder decoder;
  EXPECT_EQ(bytes.substr(0, decoder.Decode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())), ascii);
}

// The reads apartMs after one another through a normaliser that holds a key's rest back for
// 200 ms, the results joined by "|"; what it still holds after the last follows a "~", given as it
// is once its hold is over.
std::string NormalisedReads(bool utf8, const std::vector<std::string>& reads, int apartMs) {
  constexpr uint64_t kHold = 200000;
  KeyNormaliser keys(utf8, kHold);
  // This is 100 ms before the count of microseconds starts again at 0. Reads 110 or 201 ms apart
  // thus have midnight between the first two, and a plain subtraction of the times would go wrong.
  uint64_t now = 86399900000;  // the reads pass midnight
  uint64_t at = now;
  auto normalise = [&](uint8_t* data, size_t size) {
    // By the time the reads are done, now has already moved on to a read that does not come, so at
    // keeps the time of the last real one for the checks below.
    at = now;
    now = (now + static_cast<uint64_t>(apartMs) * 1000) % 86400000000;
    return keys.Normalise(data, size, at);
  };
  std::string joined = Reads(normalise, reads);
  uint8_t held[KeyNormaliser::kMostHeld];
  if (keys.MicrosToHeld(at) == KeyNormaliser::kNothingHeld) return joined;
  // The hold still counts at exactly 200000 microseconds and is over one later, which is also the
  // wait that MicrosToHeld reports.
  EXPECT_EQ(keys.TakeHeld(held, at + kHold), 0u) << "given before its hold is over";
  EXPECT_EQ(keys.MicrosToHeld(at), kHold + 1);
  size_t given = keys.TakeHeld(held, at + kHold + 1);
  return joined + "~" + std::string(reinterpret_cast<char*>(held), given);
}

// A CR swallows one LF or NUL that follows within the hold. An LF by itself is an Enter on a UTF-8
// line and stays an LF on a code page 437 line, the one point where the two columns differ. A lone
// ESC is given at once, but an O after it waits for its letter, counted from the ESC: with 60 ms
// between reads the A comes at 120 ms and makes [A; with 110 ms it comes at 220, too late, and OA
// goes through unchanged. End becomes ESC [ K, not ESC [ F.
TEST(KeyNormaliser, EnterAndCursorKeysAsTheDoorReadsThem) {
  const std::string nul("\0", 1);
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    int apartMs;
    std::string cp437;  // each read's result, joined by "|"
    std::string utf8;
  } cases[] = {
      {"CR LF together", {"\r\n"}, 0, "\r", "\r"},
      {"CR NUL together", {"\r" + nul}, 0, "\r", "\r"},
      {"CR and LF 60 ms apart", {"\r", "\n"}, 60, "\r|", "\r|"},
      {"CR and NUL 60 ms apart", {"\r", nul}, 60, "\r|", "\r|"},
      {"CR and LF past the hold", {"\r", "\n"}, 201, "\r|\n", "\r|\r"},
      {"CR and NUL past the hold", {"\r", nul}, 201, "\r|" + nul, "\r|" + nul},
      {"a raw client's Enter", {"\n"}, 0, "\n", "\r"},
      {"two Enters of a raw client", {"\n\n", "\n"}, 60, "\n\n|\n", "\r\r|\r"},
      {"CR LF then a lone LF", {"\r\n\n"}, 0, "\r\n", "\r\r"},
      {"CR CR stays", {"\r\r"}, 0, "\r\r", "\r\r"},
      {"application cursor keys",
       {"\x1bOA\x1bOB\x1bOC\x1bOD"},
       0,
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       "\x1b[A\x1b[B\x1b[C\x1b[D"},
      {"application Home and End", {"\x1bOH\x1bOF"}, 0, "\x1b[H\x1b[K", "\x1b[H\x1b[K"},
      {"ANSI cursor keys stay", {"\x1b[A\x1b[K"}, 0, "\x1b[A\x1b[K", "\x1b[A\x1b[K"},
      {"ESC arriving before the rest", {"\x1b", "OB"}, 60, "\x1b|[B", "\x1b|[B"},
      {"ESC O, then its letter 5 ms later", {"x\x1bO", "B"}, 5, "x|\x1b[B", "x|\x1b[B"},
      {"ESC O, then its letter 60 ms later", {"\x1bO", "By"}, 60, "|\x1b[By", "|\x1b[By"},
      {"ESC, O and the letter apart", {"\x1b", "O", "A"}, 60, "\x1b||[A", "\x1b||[A"},
      {"a lone O is held from its ESC's arrival", {"\x1b", "O", "A"}, 110, "\x1b||OA", "\x1b||OA"},
      {"ESC O and nothing more", {"\x1bO"}, 0, "~\x1bO", "~\x1bO"},
      {"ESC O, its letter past the hold", {"\x1bO", "B"}, 201, "|\x1bOB", "|\x1bOB"},
      {"ESC O, then another ESC O", {"\x1bO", "\x1bO"}, 60, "|\x1bO~\x1bO", "|\x1bO~\x1bO"},
      {"ESC O and another letter stay", {"\x1bOx\x1bOP"}, 0, "\x1bOx\x1bOP", "\x1bOx\x1bOP"},
      {"O and a letter without ESC stay", {"OA", "OB"}, 0, "OA|OB", "OA|OB"},
      {"ESC ESC O A", {"\x1b\x1bOA"}, 0, "\x1b\x1b[A", "\x1b\x1b[A"},
  };
  for (const Case& c : cases) {
    for (bool utf8 : {false, true})
      EXPECT_EQ(NormalisedReads(utf8, c.reads, c.apartMs), utf8 ? c.utf8 : c.cp437)
          << c.what << (utf8 ? " (utf8)" : " (cp437)");
  }
}

// A report is ESC [ row ; column R, and 0 means that none was found. The bytes around it must keep
// their order, and a sequence with a missing number or a missing end stays where it is, since it
// may be something the caller typed. The probe picks the encoding by this column: 2 stands for
// UTF-8, 3 for code page 437.
TEST(CursorReport, TakenOutOfWhatTheCallerSent) {
  struct Case {
    std::string bytes;
    int column;
    std::string left;
  } cases[] = {
      {"\x1b[12;2R", 2, ""},
      {"ab\x1b[3;3Rcd", 3, "abcd"},
      {"\x1b[A\x1b[1;80R\r", 80, "\x1b[A\r"},
      {"\x1b[12;", 0, "\x1b[12;"},
      {"\x1b[;2R\x1b[1R", 0, "\x1b[;2R\x1b[1R"},
      {"x", 0, "x"},
  };
  for (Case c : cases) {
    std::string bytes = c.bytes;
    EXPECT_EQ(TakeCursorReport(bytes), c.column) << c.bytes;
    EXPECT_EQ(bytes, c.left) << c.bytes;
  }
}

// Names match in any case. The accepted encodings differ from one call to the next, so a call that
// returned true but left the old value in place would be noticed. An empty terminal name does not
// count as a BBS terminal.
TEST(LineEncodingNames, EncodingsAndTerminalTypes) {
  LineEncoding encoding{};
  EXPECT_TRUE(ParseLineEncoding("UTF-8", encoding));
  EXPECT_EQ(encoding, LineEncoding::kUtf8);
  EXPECT_TRUE(ParseLineEncoding("Auto", encoding));
  EXPECT_EQ(encoding, LineEncoding::kAuto);
  EXPECT_TRUE(ParseLineEncoding("cp437", encoding));
  EXPECT_EQ(encoding, LineEncoding::kCp437);
  EXPECT_FALSE(ParseLineEncoding("latin1", encoding));
  EXPECT_FALSE(ParseLineEncoding("", encoding));
  for (const char* bbs : {"SyncTERM", "ANSI", "ansi-bbs", "NetRunner"}) EXPECT_TRUE(IsBbsTerminal(bbs)) << bbs;
  for (const char* everyday : {"xterm-256color", "XTERM", "vt100", "tmux-256color", ""})
    EXPECT_FALSE(IsBbsTerminal(everyday)) << everyday;
}

}  // namespace
}  // namespace qv::host
