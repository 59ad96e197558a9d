# Sourced by the look-at and walk scripts: a private home, data and runtime
# folder under WORK for the program, and a configuration in which every
# service address the program knows points at the loopback discard port.
# Needs WORK set; run from the repository's top folder.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Tallora" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
python3 - "$XDG_CONFIG_HOME/Tallora/configuration.json" resources/configuration/*.json <<'PY'
import json, sys
out = {}
for f in sys.argv[2:]:
    for k, v in json.load(open(f)).items():
        if v and (k.endswith("Host") or k.endswith("URL") or k.endswith("Address")):
            out[k] = "http://127.0.0.1:9/" if k.endswith("URL") else "127.0.0.1"
json.dump(out, open(sys.argv[1], "w"))
PY
