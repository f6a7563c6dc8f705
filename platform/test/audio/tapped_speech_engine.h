#pragma once
// A speech engine that passes every call to a real one and shows what its recognisers do: each
// one made, each block accepted and each final result, before the caller sees the answer.
// Benchmarks of the real listening path derive from it to stamp or follow the results.
//
// Threads: the taps run on the thread that drives the recogniser (the listen thread);
// allow_grammar may be called from any thread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/speech_recognizer.h"

namespace quorix {

class TappedSpeechEngine : public SpeechEngine {
 public:
  // `inner` must outlive this object and the models it loads.
  explicit TappedSpeechEngine(SpeechEngine& inner) : inner_(inner) {}
  // Whether phrase-list recognition is offered where the real engine has it (the default):
  // without it, the controller takes the open vocabulary.
  void allow_grammar(bool allowed) { grammar_ = allowed; }

 protected:
  // A recogniser was made (`grammar`: on a phrase list).
  virtual void tap_recognizer(const SpeechRecognizer* /*recognizer*/, bool /*grammar*/) {}
  // `recognizer` accepted a block.
  virtual void tap_accepted(const SpeechRecognizer* /*recognizer*/) {}
  // `recognizer` gave its final result.
  virtual void tap_final_result(const SpeechRecognizer* /*recognizer*/,
                                const std::string& /*result*/, bool /*grammar*/) {}

  bool available_impl() const override { return inner_.available(); }
  std::string missing_component_impl() const override { return inner_.missing_component(); }
  void set_log_level_impl(int level) override { inner_.set_log_level(level); }
  std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) final {
    return std::make_shared<Model>(*this, inner_.load_model(folder));
  }
  bool folder_supports_grammar_impl(const std::filesystem::path& folder) const override {
    return grammar_ && inner_.folder_supports_grammar(folder);
  }

 private:
  class Recognizer final : public SpeechRecognizer {
   public:
    Recognizer(TappedSpeechEngine& owner, std::unique_ptr<SpeechRecognizer> inner, bool grammar)
        : owner_(owner), inner_(std::move(inner)), grammar_(grammar) {}

   protected:
    bool accept_waveform_impl(std::string_view pcm) override {
      const bool ended = inner_->accept_waveform(pcm);
      owner_.tap_accepted(this);
      return ended;
    }
    std::string final_result_impl() override {
      std::string result = inner_->final_result();
      owner_.tap_final_result(this, result, grammar_);
      return result;
    }

   private:
    TappedSpeechEngine& owner_;
    std::unique_ptr<SpeechRecognizer> inner_;
    const bool grammar_;
  };

  class Model final : public SpeechModel {
   public:
    Model(TappedSpeechEngine& owner, std::shared_ptr<SpeechModel> inner)
        : owner_(owner), inner_(std::move(inner)) {}

   protected:
    std::unique_ptr<SpeechRecognizer> create_recognizer_impl(double rate) override {
      return made(std::make_unique<Recognizer>(owner_, inner_->create_recognizer(rate), false),
                  false);
    }
    bool supports_grammar_impl() const override {
      return owner_.grammar_ && inner_->supports_grammar();
    }
    bool knows_word_impl(std::string_view word) const override { return inner_->knows_word(word); }
    std::unique_ptr<SpeechRecognizer> create_grammar_recognizer_impl(
        double rate, const std::vector<std::string>& phrases) override {
      return made(std::make_unique<Recognizer>(
                      owner_, inner_->create_grammar_recognizer(rate, phrases), true),
                  true);
    }

   private:
    std::unique_ptr<SpeechRecognizer> made(std::unique_ptr<SpeechRecognizer> recognizer,
                                           bool grammar) {
      owner_.tap_recognizer(recognizer.get(), grammar);
      return recognizer;
    }

    TappedSpeechEngine& owner_;
    std::shared_ptr<SpeechModel> inner_;
  };

  SpeechEngine& inner_;
  std::atomic<bool> grammar_{true};
};

}  // namespace quorix
