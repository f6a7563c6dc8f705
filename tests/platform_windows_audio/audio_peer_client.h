#pragma once
// The Windows tests' side of the Linux-side peers: the PulseAudio server that plays speech on
// request (tools/audio_peer.py) and the Linux libvosk's texts for a few spoken phrases
// (tools/vosk_reference.py). ctest names their folders in the environment, as Windows paths.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorix::test {

// The folder that the environment variable names (a UTF-8 Windows path), or nothing.
std::optional<std::filesystem::path> peer_dir(const char* variable);

// Asks the audio peer to play one WAV file of its folder into the null sink and waits until it
// has played it; false when it did not within the deadline or paplay failed.
bool play_through_peer(const std::filesystem::path& peer, const std::string& wav_name,
                       std::chrono::seconds deadline = std::chrono::seconds(60));

// The 16-bit samples of a WAV file (its data chunk), or "" when it is none.
std::string wav_pcm(const std::filesystem::path& wav);

// Polls `condition` until it holds or `deadline` passes; its last answer.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::seconds deadline = std::chrono::seconds(60));

}  // namespace quorix::test
