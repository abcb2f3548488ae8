#!/usr/bin/env bash
# A target quality against a plain constant-quality encode, side by side in
# one run: four kinds of 640x360 clip (calm: a test pattern; busy: a fractal
# zoom; noisy: the pattern under fresh grain; animation: flat cells of a
# game of life), each at every length of LENGTHS, lossless sources. For each
# clip, strella-cli converts it to "MP4 - H.264 + AAC" at its CRF 23, then
# with --target-ssim TARGET. Shown: the plain encode's time (the row's
# seconds, --no-verify), the search's time (the report's search_seconds),
# their ratio, the crf found, the SSIM measured of the whole output and its
# distance from the target.
# Usage: bench/quality/run.sh [build dir] [target] ; LENGTHS="20 5" by default.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
target=${2:-0.98}
lengths=${LENGTHS:-20 5}
cmake --build "$build" --target strella-cli -j2 >/dev/null
cli="$(pwd)/$build/bin/strella-cli"
work="$(pwd)/$build/bench-quality"
mkdir -p "$work/in"

source_of() {  # kind -> lavfi source
  case $1 in
    calm) echo "testsrc2=size=640x360:rate=25" ;;
    busy) echo "mandelbrot=size=640x360:rate=25" ;;
    noisy) echo "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t" ;;
    animation) echo "life=size=640x360:rate=25:mold=10:ratio=0.1:death_color=#C83232:life_color=#00ff00" ;;
  esac
}

clip() {  # kind, seconds -> path
  local file="$work/in/$1-$2s.mkv"
  [ -s "$file" ] || ffmpeg -v error -nostdin -y -f lavfi -i "$(source_of "$1"),format=yuv420p" -t "$2" -c:v ffv1 "$file"
  echo "$file"
}

field() {  # report file, key
  python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).readline()); v=r.get(sys.argv[2]); print(v if v is not None else "-")' "$1" "$2"
}

echo "target SSIM $target, $(nproc) cores, libx264 medium"
printf "%-16s %8s %9s %7s %4s %7s %8s %8s\n" clip plain_s search_s ratio crf trials ssim miss
for seconds in $lengths; do
  for kind in calm busy noisy animation; do
    input=$(clip "$kind" "$seconds")
    rm -rf "$work/out" && mkdir -p "$work/out"
    "$cli" --no-verify -p "MP4 - H.264 + AAC (*.mp4)" -o "$work/out" --report "$work/plain.jsonl" "$input" >/dev/null
    rm -rf "$work/out" && mkdir -p "$work/out"
    "$cli" --no-verify --target-ssim "$target" -p "MP4 - H.264 + AAC (*.mp4)" -o "$work/out" \
      --report "$work/target.jsonl" "$input" >/dev/null
    plain=$(field "$work/plain.jsonl" seconds)
    search=$(field "$work/target.jsonl" search_seconds)
    ssim=$(field "$work/target.jsonl" ssim)
    printf "%-16s %8.2f %9.2f %7.2f %4s %7s %8.4f %8.4f\n" "$kind-${seconds}s" "$plain" "$search" \
      "$(echo "$search / $plain" | bc -l)" "$(field "$work/target.jsonl" crf)" "$(field "$work/target.jsonl" crf_trials)" "$ssim" \
      "$(echo "x = $ssim - $target; if (x < 0) -x else x" | bc -l)"
  done
done
