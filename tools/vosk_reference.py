#!/usr/bin/env python3
"""What the Linux libvosk hears in a few spoken phrases, for the Windows recognition tests to
compare libvosk.dll with on the very same files.

    vosk_reference.py OUT_DIR MODEL_DIR LIBVOSK_SO

Writes OUT_DIR/<n>.wav (espeak-ng, 16 kHz mono 16-bit) and OUT_DIR/reference.json, a list of
{"wav": "<n>.wav", "phrase": ..., "linux_texts": [...]}: the texts of the utterances that the
recogniser ended, fed the way the tests feed it (half a second of silence, the speech, two
seconds of silence, in blocks of 8000 frames).
"""
import ctypes
import json
import os
import subprocess
import sys
import wave

# Phrases of the tests' model, each with a voice that the model was trained on.
PHRASES = [
    ("train d'atterrissage", "fr"),
    ("scanner", "fr+m3"),
    ("mode quantique", "fr+f2"),
    ("bouclier", "fr"),
    ("poste combustion", "fr+m1"),
]
BLOCK_BYTES = 16000  # 8000 frames of 16-bit samples
BYTES_PER_S = 32000


def render(text, voice, wav, work):
    raw = os.path.join(work, "espeak.wav")
    subprocess.run(["espeak-ng", "-v", voice, "-w", raw, text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", wav], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(raw)


def pcm_of(wav):
    with wave.open(wav, "rb") as f:
        assert f.getframerate() == 16000 and f.getnchannels() == 1 and f.getsampwidth() == 2
        return f.readframes(f.getnframes())


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir, model_dir, library = argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    vosk = ctypes.CDLL(library)
    vosk.vosk_model_new.restype = ctypes.c_void_p
    vosk.vosk_model_new.argtypes = [ctypes.c_char_p]
    vosk.vosk_model_free.argtypes = [ctypes.c_void_p]
    vosk.vosk_recognizer_new.restype = ctypes.c_void_p
    vosk.vosk_recognizer_new.argtypes = [ctypes.c_void_p, ctypes.c_float]
    vosk.vosk_recognizer_free.argtypes = [ctypes.c_void_p]
    vosk.vosk_recognizer_accept_waveform.restype = ctypes.c_int
    vosk.vosk_recognizer_accept_waveform.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                     ctypes.c_int]
    vosk.vosk_recognizer_final_result.restype = ctypes.c_char_p
    vosk.vosk_recognizer_final_result.argtypes = [ctypes.c_void_p]
    vosk.vosk_set_log_level(-1)
    model = vosk.vosk_model_new(model_dir.encode())
    if not model:
        print("modèle illisible : " + model_dir, file=sys.stderr)
        return 1
    entries = []
    for n, (phrase, voice) in enumerate(PHRASES):
        name = "%d.wav" % n
        wav = os.path.join(out_dir, name)
        render(phrase, voice, wav, out_dir)
        audio = bytes(BYTES_PER_S // 2) + pcm_of(wav) + bytes(2 * BYTES_PER_S)
        recognizer = vosk.vosk_recognizer_new(model, 16000.0)
        texts = []
        for pos in range(0, len(audio), BLOCK_BYTES):
            block = audio[pos:pos + BLOCK_BYTES]
            if vosk.vosk_recognizer_accept_waveform(recognizer, block, len(block)) == 1:
                text = json.loads(vosk.vosk_recognizer_final_result(recognizer).decode())
                text = text.get("text", "").strip()
                if text:
                    texts.append(text)
        vosk.vosk_recognizer_free(recognizer)
        entries.append({"wav": name, "phrase": phrase, "linux_texts": texts})
    vosk.vosk_model_free(model)
    with open(os.path.join(out_dir, "reference.json.part"), "w") as out:
        json.dump(entries, out, ensure_ascii=False, indent=1)
    os.replace(os.path.join(out_dir, "reference.json.part"),
               os.path.join(out_dir, "reference.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
