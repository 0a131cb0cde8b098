#include "vault/base64.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/os_error.hpp"

namespace norvu::vault {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 input bits.
struct PairTable {
  std::array<std::uint16_t, 4096> pairs;
  constexpr PairTable() : pairs() {
    for (int i = 0; i < 4096; ++i) {
      auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]));
      auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i & 63]));
      pairs[i] = static_cast<std::uint16_t>(hi | (lo << 8));  // little-endian byte order
    }
  }
};
constexpr PairTable kPairs;

// Whole groups of three; `n` must be a multiple of 3. Returns the end of the output.
char* encode_groups(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
  // Twelve bytes at a time: four groups from one load pattern.
  for (; i + 12 <= n; i += 12) {
    for (int g = 0; g < 4; ++g) {
      const unsigned char* p = in + i + 3 * g;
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

std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out(encoded_size(bytes.size()), '\0');
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t whole = bytes.size() - bytes.size() % 3;
  char* end = encode_groups(in, whole, out.data());
  encode_tail(in + whole, bytes.size() - whole, end);
  return out;
}

Result<std::string> base64_encode_fd(int fd) {
  constexpr std::size_t kBlock = 3 * 512 * 1024;  // a multiple of 3
  struct stat st;
  std::size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);

  std::unique_ptr<unsigned char[]> buf(new unsigned char[kBlock + 2]);
  std::string out;
  out.resize(encoded_size(expected));  // reserved at its final length
  std::size_t pos = 0;                 // characters written
  std::size_t have = 0;                // bytes in buf not yet encoded
  for (;;) {
    ssize_t n = ::read(fd, buf.get() + have, kBlock + 2 - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    std::size_t whole = have - have % 3;
    if (pos + encoded_size(whole) > out.size()) out.resize(pos + encoded_size(whole) + out.size() / 2);  // file grew
    pos = static_cast<std::size_t>(encode_groups(buf.get(), whole, out.data() + pos) - out.data());
    std::memmove(buf.get(), buf.get() + whole, have - whole);
    have -= whole;
  }
  if (pos + 4 > out.size() && have) out.resize(pos + 4);
  pos = static_cast<std::size_t>(encode_tail(buf.get(), have, out.data() + pos) - out.data());
  out.resize(pos);
  return out;
}

}  // namespace norvu::vault
