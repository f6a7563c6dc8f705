/*
 * Loads a shared library with dlopen and wraps the handle in an object that owns it: symbols are
 * looked up through that object, and destroying it closes the handle, so pointers taken from it
 * must not be used afterwards. The list of folders to search is built separately.
 */
#include "platform/linux/audio/vosk_speech.h"

#include <dlfcn.h>

namespace quorix {

namespace {

class DlLibrary final : public SharedLibrary {
 public:
  explicit DlLibrary(void* handle) : handle_(handle) {}
  ~DlLibrary() override { dlclose(handle_); }
  DlLibrary(const DlLibrary&) = delete;
  DlLibrary& operator=(const DlLibrary&) = delete;

 protected:
  void* symbol_impl(const std::string& name) const override { return dlsym(handle_, name.c_str()); }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<SharedLibrary> VoskSpeechEngine::open_library_impl(
    const std::filesystem::path& file, std::string& failure) const {
  // RTLD_NOW resolves undefined functions here, so a missing dependency fails with a reason
  // instead of at some later call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    // dlerror() may return null, and a std::string cannot be built from that; the path stands in
    // as the reason.
    failure = error ? error : file.string();
    return nullptr;
  }
  return std::make_unique<DlLibrary>(handle);
}

std::vector<std::filesystem::path> vosk_search_dirs(const std::filesystem::path& exe_dir) {
  std::vector<std::filesystem::path> dirs;
  if (!exe_dir.empty()) dirs.push_back(exe_dir);
#ifdef QUORIX_VOSK_INSTALL_DIR
  dirs.emplace_back(QUORIX_VOSK_INSTALL_DIR);
#endif
  return dirs;
}

}  // namespace quorix
