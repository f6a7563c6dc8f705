/*
 * Keeps a test's files in a folder of its own under the system's temporary directory, and reads
 * and writes them byte for byte. The constructor makes the folder, operator/ names paths in it for
 * write_text and read_text, and the destructor deletes it.
 */
#include "tests/common/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/path_text.h"

namespace quorix::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  // The counter separates folders made in one tick by one thread; the clock and thread parts make
  // a clash between test processes unlikely.
  name << "quorix-test-" << stamp << "-" << std::hash<std::thread::id>{}(std::this_thread::get_id())
       << "-" << counter++;
  path_ = std::filesystem::temp_directory_path() / name.str();
  std::filesystem::create_directories(path_);
}

std::filesystem::path TempDir::operator/(std::string_view name) const {
  return path_ / path_from_utf8(name);
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a failed removal: an exception leaving the
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_text(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::filesystem::path data_file(std::string_view name) {
  return std::filesystem::path(QUORIX_TEST_DATA_DIR) / name;
}

}  // namespace quorix::test
