#pragma once
// A private PulseAudio server for the capture tests, started once for the whole test program:
// a null sink at 16 kHz mono whose monitor is the default source, so that a sound played into
// the sink is what the default microphone captures. HOME, XDG_RUNTIME_DIR and PULSE_SERVER
// point into a temporary folder (set before any audio library starts), and ALSA's default
// device goes to the server, which is how PortAudio reaches it.
//
// When the server or the tools cannot be had, available() is false and why() says why; the
// tests that need a server then skip with that text.
#include <filesystem>
#include <string>
#include <vector>

namespace quorix::test {

class PulseServer {
 public:
  static PulseServer& instance();  // the program's one server (started by the environment)

  bool available() const { return available_; }
  const std::string& why() const { return why_; }
  // A 16 kHz mono WAV file of French speech, made with espeak-ng and sox.
  const std::filesystem::path& speech_file() const { return speech_file_; }
  // Plays a WAV file into the null sink and waits for the end; false on failure.
  bool play(const std::filesystem::path& wav) const;

  void start();
  void stop();

 private:
  bool available_ = false;
  std::string why_ = "serveur PulseAudio non démarré";
  std::filesystem::path dir_;
  std::filesystem::path speech_file_;
  int pid_ = -1;
};

// Runs a program (looked up on PATH) with its arguments and waits; its exit status, or -1 when
// it could not be started. Its output goes to `log` (appended), or nowhere.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log = {});

}  // namespace quorix::test
