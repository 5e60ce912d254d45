// GBK conversion against one iconv call (glibc's CP936) over the same text: 8 million
// characters of pure ASCII, 10%, 50% and 100% Chinese, in both directions, in four forms:
// - "string": WideToNarrow and NarrowToWide, which return a new string, against iconv into a
//   new malloc'd buffer (both include the allocation and first touch of their output);
// - "buffer": the Windows-style calls WideCharToMultiByte and MultiByteToWideChar into a
//   caller's buffer of exactly the result's size, against iconv into a buffer of that size
//   (both buffers made and touched once, outside the timed part);
// - "roomy": the same calls into a buffer of the largest size a result can have (2 bytes a
//   character, 1 character a byte), against iconv into a buffer of that size;
// - "size": the same calls asked for the result's size (a length of 0), against iconv into
//   a buffer as above (iconv has no size query: a host converts to learn the size).
// Two tables:
// - in one process: one child runs every case, the two contenders interleaved round by round
//   (the order turns each round), after one untimed warm-up call each;
// - fresh processes (string form): each figure from a process of its own, first use
//   included (the tables of the library, iconv_open for iconv), with its peak resident memory.
// Usage: bench_utilities [rounds=7] [chars=8000000]
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common/fresh_process.h"
#include "platform/codepage.h"
#include "utilities/code_page_conversion.h"

namespace {

using kxd_bench::Now;
using kxd_bench::Report;
using kxd_bench::Summarize;

const int kShares[] = {0, 10, 50, 100};  // per cent of Chinese characters

enum class Form { kString, kBuffer, kRoomy, kSize };
const Form kForms[] = {Form::kString, Form::kBuffer, Form::kRoomy, Form::kSize};
const char* FormName(Form form) {
  const char* const kNames[] = {"string", "buffer", "roomy", "size"};
  return kNames[static_cast<int>(form)];
}

// Text in runs, as names and descriptions are: ASCII words of 1 to 12 characters and
// Chinese runs of 1 to 6, the next run Chinese with the chance that gives the share.
std::wstring MakeText(int share, std::size_t chars) {
  std::mt19937 rng(static_cast<unsigned>(1000 + share));
  const double chinese_mean = 3.5, ascii_mean = 6.5;
  const double s = share / 100.0;
  const double chance =
      share >= 100 ? 1.0 : s * ascii_mean / (chinese_mean * (1 - s) + s * ascii_mean);
  std::uniform_real_distribution<double> coin(0, 1);
  static const char kAscii[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:-_()/=+";
  std::wstring text;
  text.reserve(chars);
  while (text.size() < chars) {
    if (coin(rng) < chance) {
      const int n = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < n && text.size() < chars; ++i) {
        text.push_back(static_cast<wchar_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00 + 1)));
      }
    } else {
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n && text.size() < chars; ++i) {
        text.push_back(static_cast<wchar_t>(kAscii[rng() % (sizeof kAscii - 1)]));
      }
      if (text.size() < chars && share > 0) text.push_back(L' ');
    }
  }
  return text;
}

double ChineseShare(const std::wstring& text) {
  std::size_t n = 0;
  for (wchar_t c : text) n += c >= 0x80;
  return text.empty() ? 0 : 100.0 * static_cast<double>(n) / static_cast<double>(text.size());
}

// One iconv call over the whole text into a buffer of the largest size it can need.
struct IconvResult {
  char* data = nullptr;
  std::size_t size = 0;
};

IconvResult IconvAll(iconv_t cd, const char* in, std::size_t in_bytes, std::size_t bound) {
  IconvResult r;
  r.data = static_cast<char*>(std::malloc(bound));
  char* src = const_cast<char*>(in);
  char* dst = r.data;
  std::size_t dst_left = bound;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &in_bytes, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    std::fprintf(stderr, "iconv refused the text\n");
    std::exit(1);
  }
  r.size = bound - dst_left;
  return r;
}

// One iconv call over `in_bytes` bytes into the caller's buffer; answers the bytes written.
std::size_t IconvInto(iconv_t cd, const char* in, std::size_t in_bytes, char* dst,
                      std::size_t room) {
  char* src = const_cast<char*>(in);
  std::size_t dst_left = room;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &in_bytes, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    std::fprintf(stderr, "iconv refused the text\n");
    std::exit(1);
  }
  return room - dst_left;
}

iconv_t Open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "iconv has no CP936\n");
    std::exit(1);
  }
  return cd;
}

// The two contenders of one case, each a timed call (seconds) on prepared input.
struct Case {
  Case() = default;
  Case(const Case&) = delete;
  Case& operator=(const Case&) = delete;
  ~Case() {
    iconv_close(encoder);
    iconv_close(decoder);
  }

  std::wstring text;
  std::string gbk;
  iconv_t encoder = Open("CP936", "WCHAR_T");
  iconv_t decoder = Open("WCHAR_T", "CP936");
  // The callers' buffers, as large as the longest result the text can have (2 bytes a
  // character, 1 character a byte), touched once: the buffer form passes the result's exact
  // size, the roomy form the whole buffer.
  std::vector<char> narrow_buffer, iconv_narrow_buffer;
  std::vector<wchar_t> wide_buffer, iconv_wide_buffer;

  double Ours(Form form, bool encode) {
    const int n = static_cast<int>(encode ? text.size() : gbk.size());
    if (form == Form::kString) {
      if (encode) {
        const double t0 = Now();
        std::string out = Qarnel::Utilities::WideToNarrow(text);
        const double t = Now() - t0;
        if (out.size() != gbk.size()) Fail("encoding");
        return t;
      }
      const double t0 = Now();
      std::wstring out = Qarnel::Utilities::NarrowToWide(gbk);
      const double t = Now() - t0;
      if (out.size() != text.size()) Fail("decoding");
      return t;
    }
    const std::size_t expected = encode ? gbk.size() : text.size();
    const int room = static_cast<int>(form == Form::kSize     ? 0
                                      : form == Form::kBuffer ? expected
                                      : encode                ? narrow_buffer.size()
                                                              : wide_buffer.size());
    char* narrow = room == 0 ? nullptr : narrow_buffer.data();
    wchar_t* wide = room == 0 ? nullptr : wide_buffer.data();
    const double t0 = Now();
    const int made =
        encode ? platform::WideCharToMultiByte(platform::CP_ACP, text.data(), n, narrow, room)
               : platform::MultiByteToWideChar(platform::CP_ACP, gbk.data(), n, wide, room);
    const double t = Now() - t0;
    if (made != static_cast<int>(expected)) Fail(encode ? "encoding" : "decoding");
    return t;
  }

  double Iconv(Form form, bool encode) {
    if (form == Form::kString) {
      const double t0 = Now();
      const IconvResult r =
          encode ? IconvAll(encoder, reinterpret_cast<const char*>(text.data()),
                            text.size() * sizeof(wchar_t), 2 * text.size())
                 : IconvAll(decoder, gbk.data(), gbk.size(), gbk.size() * sizeof(wchar_t));
      const double t = Now() - t0;
      const std::size_t expected = encode ? gbk.size() : text.size() * sizeof(wchar_t);
      if (r.size != expected) Fail("iconv");
      std::free(r.data);
      return t;
    }
    // A buffer of the result's size, but in the roomy form the whole buffer.
    const bool roomy = form == Form::kRoomy;
    const std::size_t room =
        encode ? (roomy ? iconv_narrow_buffer.size() : gbk.size())
               : (roomy ? iconv_wide_buffer.size() : text.size()) * sizeof(wchar_t);
    const double t0 = Now();
    const std::size_t made =
        encode ? IconvInto(encoder, reinterpret_cast<const char*>(text.data()),
                           text.size() * sizeof(wchar_t), iconv_narrow_buffer.data(), room)
               : IconvInto(decoder, gbk.data(), gbk.size(),
                           reinterpret_cast<char*>(iconv_wide_buffer.data()), room);
    const double t = Now() - t0;
    if (made != (encode ? gbk.size() : text.size() * sizeof(wchar_t))) Fail("iconv");
    return t;
  }

  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "%s gave a text of the wrong length\n", what);
    std::exit(1);
  }
};

void Prepare(int share, std::size_t chars, Case& c) {
  c.text = MakeText(share, chars);
  c.gbk = Qarnel::Utilities::WideToNarrow(c.text);
  // The two converters must agree before they are timed.
  const IconvResult r = IconvAll(c.encoder, reinterpret_cast<const char*>(c.text.data()),
                                 c.text.size() * sizeof(wchar_t), 2 * c.text.size());
  const bool same = r.size == c.gbk.size() && std::memcmp(r.data, c.gbk.data(), r.size) == 0;
  std::free(r.data);
  if (!same || Qarnel::Utilities::NarrowToWide(c.gbk) != c.text) {
    std::fprintf(stderr, "the library and iconv disagree on the %d%% text\n", share);
    std::exit(1);
  }
  c.narrow_buffer.assign(2 * c.text.size(), '\1');
  c.iconv_narrow_buffer.assign(2 * c.text.size(), '\1');
  c.wide_buffer.assign(c.gbk.size(), L'\1');
  c.iconv_wide_buffer.assign(c.gbk.size(), L'\1');
}

// Child: every case in this one process, the contenders interleaved; reports, per case,
// form and direction, `rounds` pairs of (ours, iconv).
void InProcessChild(int rounds, std::size_t chars) {
  for (int share : kShares) {
    Case c;
    Prepare(share, chars, c);
    for (Form form : kForms) {
      for (bool encode : {true, false}) {
        c.Ours(form, encode);  // warm-up, untimed
        c.Iconv(form, encode);
        for (int r = 0; r < rounds; ++r) {
          double ours, peer;
          if (r % 2 == 0) {
            ours = c.Ours(form, encode);
            peer = c.Iconv(form, encode);
          } else {
            peer = c.Iconv(form, encode);
            ours = c.Ours(form, encode);
          }
          Report(ours);
          Report(peer);
        }
      }
    }
  }
}

// Child: one first call of one contender in a fresh process.
void FreshChild(int share, bool encode, bool ours, std::size_t chars) {
  std::wstring text = MakeText(share, chars);
  if (ours) {
    if (encode) {
      const double t0 = Now();
      std::string out = Qarnel::Utilities::WideToNarrow(text);
      Report(Now() - t0);
    } else {
      // The input is made without touching the library's tables.
      iconv_t cd = Open("CP936", "WCHAR_T");
      const IconvResult in = IconvAll(cd, reinterpret_cast<const char*>(text.data()),
                                      text.size() * sizeof(wchar_t), 2 * text.size());
      iconv_close(cd);
      const std::string gbk(in.data, in.size);
      std::free(in.data);
      const double t0 = Now();
      std::wstring out = Qarnel::Utilities::NarrowToWide(gbk);
      Report(Now() - t0);
    }
    return;
  }
  if (encode) {
    const double t0 = Now();
    iconv_t cd = Open("CP936", "WCHAR_T");
    const IconvResult r = IconvAll(cd, reinterpret_cast<const char*>(text.data()),
                                   text.size() * sizeof(wchar_t), 2 * text.size());
    Report(Now() - t0);
    std::free(r.data);
    iconv_close(cd);
  } else {
    const std::string gbk = Qarnel::Utilities::WideToNarrow(text);
    const double t0 = Now();
    iconv_t cd = Open("WCHAR_T", "CP936");
    const IconvResult r = IconvAll(cd, gbk.data(), gbk.size(), gbk.size() * sizeof(wchar_t));
    Report(Now() - t0);
    std::free(r.data);
    iconv_close(cd);
  }
}

void PrintRow(const char* label, std::vector<double> ours, std::vector<double> peer,
              std::size_t chars, const char* extra = "") {
  const auto o = Summarize(ours);
  const auto p = Summarize(peer);
  std::printf("%-22s %8.2f %8.2f %8.2f %8.2f %8.0f %8.0f %7.2f%s\n", label, o.min * 1e3,
              o.median * 1e3, p.min * 1e3, p.median * 1e3, chars / o.median / 1e6,
              chars / p.median / 1e6, p.median / o.median, extra);
}

void PrintHeader(const char* extra = "") {
  std::printf("%-22s %8s %8s %8s %8s %8s %8s %7s%s\n", "case", "ours min", "ours med", "iconv mn",
              "iconv md", "ours M/s", "iconv M/s", "x", extra);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) {
    const std::size_t chars = std::strtoull(child[1].c_str(), nullptr, 10);
    if (child[0] == "in-process") {
      InProcessChild(std::atoi(child[2].c_str()), chars);
    } else {
      FreshChild(std::atoi(child[2].c_str()), child[3] == "encode", child[4] == "ours", chars);
    }
    return 0;
  }
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  const std::size_t chars = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8000000;
  const std::string chars_text = std::to_string(chars);

  std::printf(
      "GBK conversion of %zu characters, %d rounds; times in ms, x = iconv / ours "
      "(above 1: ours is faster)\n",
      chars, rounds);
  for (int share : kShares) {
    std::printf("  %3d%% text: %.1f%% Chinese characters\n", share,
                ChineseShare(MakeText(share, 200000)));
  }

  std::printf("\nIn one process (contenders interleaved, after a warm-up call):\n");
  PrintHeader();
  const kxd_bench::ProcessResult in =
      kxd_bench::RunFresh({"in-process", chars_text, std::to_string(rounds)});
  std::size_t at = 0;
  for (int share : kShares) {
    for (Form form : kForms) {
      for (bool encode : {true, false}) {
        std::vector<double> ours, peer;
        for (int r = 0; r < rounds; ++r) {
          ours.push_back(in.values.at(at++));
          peer.push_back(in.values.at(at++));
        }
        const std::string label = std::string(encode ? "wide->GBK " : "GBK->wide ") +
                                  std::to_string(share) + "% " + FormName(form);
        PrintRow(label.c_str(), ours, peer, chars);
      }
    }
  }
  std::printf("(peak RSS of that process: %.0f MB)\n", in.peak_rss_mb);

  std::printf("\nFresh process per figure (first use included), peak RSS in MB:\n");
  PrintHeader("  ours RSS iconv RSS");
  for (int share : kShares) {
    for (const char* direction : {"encode", "decode"}) {
      const std::string s = std::to_string(share);
      const auto runs =
          kxd_bench::RunInterleaved({{"ours", {"fresh", chars_text, s, direction, "ours"}},
                                     {"iconv", {"fresh", chars_text, s, direction, "iconv"}}},
                                    rounds);
      char extra[64];
      std::snprintf(extra, sizeof extra, "  %8.0f %9.0f", Summarize(PeakRss(runs[0])).median,
                    Summarize(PeakRss(runs[1])).median);
      const std::string label =
          std::string(direction[0] == 'e' ? "wide->GBK " : "GBK->wide ") + s + "%";
      PrintRow(label.c_str(), kxd_bench::Figure(runs[0], 0), kxd_bench::Figure(runs[1], 0), chars,
               extra);
    }
  }
  return 0;
}
