/*
 * Encodes bytes as standard Base64. encode_groups turns whole three-byte groups into four
 * characters each: it uses the AVX2 path when the processor has it, then a table of precomputed
 * character pairs. encode_tail pads the last one or two bytes. base64_encode sizes its output
 * exactly before writing. base64_encode_fd reads a descriptor in blocks that are a multiple of
 * three and carries the one or two leftover bytes into the next read. It sizes its output from
 * fstat, grows it if the file proves longer and trims it at the end.
 */
#include "vault/base64.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/os_error.hpp"
#include "vault/fs_util.hpp"

namespace norvu::vault {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 input bits.
struct PairTable {
  // Indexed by a 12-bit value: entry i holds the characters for its high six bits (i >> 6) and low
  // six bits (i & 63), so 0x041 gives "BB".
  std::array<std::uint16_t, 4096> pairs;
  constexpr PairTable() : pairs() {
    for (int i = 0; i < 4096; ++i) {
      auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]));
      auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i & 63]));
      pairs[i] = static_cast<std::uint16_t>(hi | (lo << 8));  // little-endian byte order
    }
  }
};
// Built at compile time, so lookups need no start-up work.
constexpr PairTable kPairs;

#if defined(__x86_64__)
// 24 bytes to 32 characters per step: the bytes of each group are spread over a
// 32-bit lane, the four 6-bit fields moved into place with two multiplies, and
// the fields turned into characters through a 16-entry offset table.
__attribute__((target("avx2"))) std::size_t encode_avx2(const unsigned char* in, std::size_t n, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  // Each step loads 16 bytes at i and at i + 12, reading up to i + 28 while consuming only 24, so
  // the loop stops once fewer than 28 bytes remain and leaves the rest to the scalar loops.
  for (; i + 28 <= n; i += 24) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
    __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    __m256i idx = _mm256_or_si256(t0, t1);
    __m256i sel = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    sel = _mm256_or_si256(sel, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx), _mm256_set1_epi8(13)));
    __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, sel), idx);
    // Three input bytes become four characters, so the output offset is i / 3 * 4; i is always a
    // multiple of 24 here.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 3 * 4), chars);
  }
  // The count of bytes encoded, a multiple of 24 and so of 3, which keeps the caller's scalar
  // loops on group boundaries.
  return i;
}

// Checked once, during static initialisation.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// Whole groups of three; `n` must be a multiple of 3. Returns the end of the output.
char* encode_groups(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (kHaveAvx2) {
    i = encode_avx2(in, n, out);
    out += i / 3 * 4;
  }
#endif
  for (; i + 12 <= n; i += 12) {  // four groups per step
    for (int g = 0; g < 4; ++g) {
      const unsigned char* p = in + i + 3 * g;
      // Example: "Man" is 0x4D616E; v >> 12 is 0x4D6, giving "TW", and v & 0xFFF is 0x16E, giving
      // "Fu", so "TWFu".
      std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
      std::uint16_t a = kPairs.pairs[v >> 12], b = kPairs.pairs[v & 0xFFF];
      std::memcpy(out, &a, 2);
      std::memcpy(out + 2, &b, 2);
      out += 4;
    }
  }
  for (; i < n; i += 3) {
    std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    std::uint16_t a = kPairs.pairs[v >> 12], b = kPairs.pairs[v & 0xFFF];
    std::memcpy(out, &a, 2);
    std::memcpy(out + 2, &b, 2);
    out += 4;
  }
  return out;
}

// Takes the 0, 1 or 2 bytes after the last whole group and writes nothing for 0; one byte 0x4D
// gives indices 19 and 16, so "TQ==".
char* encode_tail(const unsigned char* in, std::size_t n, char* out) {
  if (n == 1) {
    *out++ = kAlphabet[in[0] >> 2];
    *out++ = kAlphabet[(in[0] & 3) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (n == 2) {
    *out++ = kAlphabet[in[0] >> 2];
    *out++ = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    *out++ = kAlphabet[(in[1] & 15) << 2];
    *out++ = '=';
  }
  return out;
}

// Four characters per started group: 4 bytes give 8, 0 bytes give 0.
std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out(encoded_size(bytes.size()), '\0');
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  // For 10 bytes, whole is 9 and the tail is 1.
  std::size_t whole = bytes.size() - bytes.size() % 3;
  char* end = encode_groups(in, whole, out.data());
  encode_tail(in + whole, bytes.size() - whole, end);
  return out;
}

Result<std::string> base64_encode_fd(int fd) {
  // Since at most 2 bytes are carried over, each read fills at most kBlock + 2 bytes.
  constexpr std::size_t kBlock = 3 * 128 * 1024;  // a multiple of 3
  struct stat st;
  std::size_t expected = 0;
  // Only a regular file gives a usable size; pipes and empty files start at 0 and the output grows
  // as blocks arrive.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);

  // Kept per thread and reused across calls, so each thread allocates it once.
  thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[kBlock + 2]);
  std::string out;
  // Reserved before advise_huge_pages so the advice spans the whole buffer before resize fills it.
  out.reserve(encoded_size(expected));  // at its final length
  advise_huge_pages(out.data(), out.capacity());
  out.resize(encoded_size(expected));
  std::size_t pos = 0;   // characters written
  std::size_t have = 0;  // bytes in buf not yet encoded
  for (;;) {
    ssize_t n = ::read(fd, buf.get() + have, kBlock + 2 - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    std::size_t whole = have - have % 3;
    // Adds half the current size beyond what is needed, so a file that keeps growing is not
    // resized on every block.
    if (pos + encoded_size(whole) > out.size()) out.resize(pos + encoded_size(whole) + out.size() / 2);  // file grew
    // pos is recomputed from the returned end pointer; out is not resized during the call, so the
    // pointer stays valid.
    pos = static_cast<std::size_t>(encode_groups(buf.get(), whole, out.data() + pos) - out.data());
    // The one or two bytes left over move to the front for the next read.
    std::memmove(buf.get(), buf.get() + whole, have - whole);
    have -= whole;
  }
  // A tail needs four characters; room is made only when bytes remain.
  if (pos + 4 > out.size() && have) out.resize(pos + 4);
  pos = static_cast<std::size_t>(encode_tail(buf.get(), have, out.data() + pos) - out.data());
  // Trims the slack, as when the file shrank after fstat or the growth overshot.
  out.resize(pos);
  return out;
}

}  // namespace norvu::vault
