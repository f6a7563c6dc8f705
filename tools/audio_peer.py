#!/usr/bin/env python3
"""A private PulseAudio server on the Linux side for the Windows capture tests under Wine, and a
player that plays speech into it on request.

    audio_peer.py start STATE_DIR   starts the server and the player in the background and
                                    returns once both are ready (STATE_DIR/ready holds "ok")
    audio_peer.py stop STATE_DIR    stops them

The server has a null sink at 48 kHz stereo in 32-bit floats (what a usual microphone's mix
format is on Windows, so the capture has to resample and mix down), without rewinds, whose
monitor is the default source: a sound played into the sink is what the microphone captures. Its socket is
STATE_DIR/native; a client needs PULSE_SERVER=unix:STATE_DIR/native and
PULSE_CLIENTCONFIG=STATE_DIR/client.conf (no autospawn). Wine's audio driver is such a client.

STATE_DIR/speech.wav is French speech from espeak-ng at 16 kHz mono. A test asks for a sound
by writing STATE_DIR/play/<id>.request holding the name of a WAV file of STATE_DIR; the player
plays it with paplay and then writes <id>.done holding paplay's exit status. Everything ends by
itself after 15 minutes, should nothing stop it.
"""
import os
import subprocess
import sys
import time

import peer_process

LIFETIME_S = 15 * 60
SPEECH_TEXT = "Sortez le train d'atterrissage"


def environment(state_dir):
    # No session bus and no X display: a sound server that finds the display's bus refuses to
    # start when another test's server holds the sound server's name there.
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update({
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        "HOME": os.path.join(state_dir, "home"),
        "XDG_RUNTIME_DIR": os.path.join(state_dir, "run"),
        "PULSE_SERVER": "unix:" + os.path.join(state_dir, "native"),
        "PULSE_CLIENTCONFIG": os.path.join(state_dir, "client.conf"),
    })
    return env


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


def start_server(state_dir, env, log):
    for sub in ("home", "run", "play"):
        os.makedirs(os.path.join(state_dir, sub), exist_ok=True)
    os.chmod(os.path.join(state_dir, "run"), 0o700)
    # Without rewinds a new sound starts after what the sink has already mixed, so the monitor
    # carries every sample of it once, in order (with them, the start of a sound is lost).
    write(os.path.join(state_dir, "server.pa"),
          "load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
          "load-module module-null-sink sink_name=quorix_sink rate=48000 channels=2 "
          "format=float32le norewinds=1 sink_properties=device.description=QUORIX-test\n"
          "set-default-sink quorix_sink\n"
          "set-default-source quorix_sink.monitor\n" % os.path.join(state_dir, "native"))
    write(os.path.join(state_dir, "client.conf"), "autospawn = no\n")
    server = subprocess.Popen(
        ["pulseaudio", "-n", "-F", os.path.join(state_dir, "server.pa"), "--daemonize=no",
         "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
         "--log-target=stderr"],
        env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    write(os.path.join(state_dir, "server.pid"), str(server.pid))
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if server.poll() is not None:
            raise RuntimeError("pulseaudio s'est arrêté (voir peer.log)")
        if subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return server
        time.sleep(0.1)
    raise RuntimeError("le serveur PulseAudio ne répond pas (voir peer.log)")


def render_speech(state_dir, log):
    raw = os.path.join(state_dir, "speech_raw.wav")
    subprocess.run(["espeak-ng", "-v", "fr", "-w", raw, SPEECH_TEXT], check=True, stdout=log,
                   stderr=log)
    subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16",
                    os.path.join(state_dir, "speech.wav")], check=True, stdout=log, stderr=log)


def serve_requests(state_dir, env, log, server):
    play_dir = os.path.join(state_dir, "play")
    end = time.monotonic() + LIFETIME_S
    while time.monotonic() < end and server.poll() is None:
        for name in sorted(os.listdir(play_dir)):
            if not name.endswith(".request"):
                continue
            request = os.path.join(play_dir, name)
            try:
                with open(request) as f:
                    wav = f.read().strip()
            except OSError:
                continue
            # Only a file of the state folder, named without any folder.
            if not wav or os.path.basename(wav) != wav or not os.path.isfile(
                    os.path.join(state_dir, wav)):
                status = 127
            else:
                status = subprocess.run(["paplay", os.path.join(state_dir, wav)], env=env,
                                        stdout=log, stderr=log).returncode
            done = request[:-len(".request")] + ".done"
            write(done + ".part", str(status))
            os.replace(done + ".part", done)
            os.remove(request)
        time.sleep(0.05)


def run(state_dir):
    env = environment(state_dir)
    with open(os.path.join(state_dir, "peer.log"), "a") as log:
        server = None
        try:
            server = start_server(state_dir, env, log)
            render_speech(state_dir, log)
            write(os.path.join(state_dir, "ready"), "ok")
            serve_requests(state_dir, env, log, server)
        except Exception as error:  # the starter waits for a word either way
            write(os.path.join(state_dir, "ready"), "échec : %s" % error)
        finally:
            if server is not None and server.poll() is None:
                server.terminate()
                try:
                    server.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    server.kill()


def start(state_dir):
    stop(state_dir)
    os.makedirs(state_dir, exist_ok=True)
    peer_process.remove_files(state_dir, ("ready", "peer.pid", "server.pid", "peer.log"))
    pid = peer_process.spawn_detached(run, state_dir)
    write(os.path.join(state_dir, "peer.pid"), str(pid))
    ready = os.path.join(state_dir, "ready")
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if os.path.exists(ready):
            with open(ready) as f:
                word = f.read()
            if word == "ok":
                return 0
            print(word, file=sys.stderr)
            return 1
        time.sleep(0.1)
    print("le serveur audio de test n'a pas démarré", file=sys.stderr)
    return 1


def stop(state_dir):
    peer_process.stop_by_pid_files(state_dir, ("peer.pid", "server.pid"))
    return 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    state_dir = os.path.abspath(argv[2])
    return start(state_dir) if argv[1] == "start" else stop(state_dir)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
