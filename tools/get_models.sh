#!/usr/bin/env bash
# Downloads the public models the program runs on into <program folder>/models, under the names
# the engines read, as res/public_models.json lists them: the Chinese and English streaming
# recognisers, the CT-Transformer punctuation model (archives from the sherpa-onnx releases,
# unpacked) and the two Opus-MT translation models (ONNX export, file by file). The bilingual
# recogniser is left to the program's guide. A download resumes where an earlier one stopped and never grows
# past its pinned size (or a little above its MB figure); a file is kept only when it matches the
# digest pinned below (or its size, where no digest is published). An archive is installed only
# when it holds plain files and folders and unpacks to at most four times its MB figure.
# Then the models are checked as the program would check them, and what is ready is said; the
# files of a refused model are deleted, to be fetched again by the next run.
#
#   bash tools/get_models.sh [--dir PROGRAM_DIR] [--base-url URL] [--pins FILE] [--list]
#     --dir       program folder (default: $TQ_BUILD_DIR or build)
#     --base-url  where the files are fetched from instead of the publishers: URL/<host>/<path>
#                 for each https://<host>/<path> below (default: $TQ_MODELS_BASE_URL)
#     --pins      file of "<path> <sha256> <size>" lines that replace the pins of those paths
#                 (a mirror holding other files); "-" leaves a value unchecked
#     --list      print "<id> <path> <target>" for every file and stop
#   TQ_CHECK_MODELS  the pre-flight program (default: PROGRAM_DIR/tq_check_models)
# Exit status: 0 when every model is ready, 1 when one failed, 2 when no server could be reached.
set -uo pipefail

# Folders given as arguments are taken from where the command was run; the default from the
# source folder, as the other scripts do.
PROGRAM_DIR=""
BASE_URL="${TQ_MODELS_BASE_URL:-}"
PINS=""
LIST=0
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) PROGRAM_DIR=$(realpath -m "$2"); shift 2 ;;
    --base-url) BASE_URL=$2; shift 2 ;;
    --pins) PINS=$(realpath -m "$2"); shift 2 ;;
    --list) LIST=1; shift ;;
    *) echo "get_models: unknown argument $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
PROGRAM_DIR="${PROGRAM_DIR:-${TQ_BUILD_DIR:-build}}"

# The table comes from res/public_models.json, the list the program reads too: one file a line,
# id (the group), path (https://<path> at the publisher), what it becomes, SHA-256 ("-" when no
# digest is published), size in bytes ("-" when not known exactly), about how many MB. A group
# with a release archive in the list is fetched as that archive; its target is
# "<folder>:<member>=<local name>,...", its members read below its top folder. The en-20M
# archive's size is only known roughly, so its digest alone is checked; the files without a
# published digest are checked by the pre-flight alone.
LIST_FILE=res/public_models.json
if ! TABLE=$(python3 - "$LIST_FILE" <<'PY'
import json, math, sys

doc = json.load(open(sys.argv[1], encoding="utf-8"))
archives = {a["group"]: a for a in doc["archives"]}


def bare(url):
    return url.split("://", 1)[1]


for group in doc["script_groups"]:
    if group in archives:
        a = archives[group]
        print(group, bare(a["archive"]), a["target"], a.get("digest", "-"), a.get("bytes", "-"), a["mb"])
        continue
    for f in doc["files"]:
        if f["group"] == group:
            mb = max(1, math.ceil(f.get("approx_size", 0) / 1e6))
            print(group, bare(f["url"]), f["path"], f.get("sha256", "-"), f.get("size", "-"), mb)
PY
); then
  echo "get_models: cannot read $LIST_FILE" >&2
  exit 2
fi

if [ "$LIST" = 1 ]; then
  echo "$TABLE" | awk 'NF { print $1, $2, $3 }'
  exit 0
fi

CHECK="${TQ_CHECK_MODELS:-$PROGRAM_DIR/tq_check_models}"
mkdir -p "$PROGRAM_DIR/models" || exit 2
PROGRAM_DIR=$(cd "$PROGRAM_DIR" && pwd)
PARTS="$PROGRAM_DIR/models/.download"
mkdir -p "$PARTS"

url_of() {
  if [ -n "$BASE_URL" ]; then echo "${BASE_URL%/}/$1"; else echo "https://$1"; fi
}

# pin PATH FIELD: the pinned digest (FIELD 4) or size (5), as replaced by --pins.
pin() {
  local over
  if [ -n "$PINS" ] && over=$(awk -v p="$1" -v f="$2" '$1 == p { print $(f - 2); found = 1 } END { exit !found }' "$PINS"); then
    echo "$over"
  else
    echo "$TABLE" | awk -v p="$1" -v f="$2" '$2 == p { print $f }'
  fi
}

# present TARGET: every file the line would write is there.
present() {
  local target=$1 folder member
  case "$target" in
    *:*)
      folder=${target%%:*}
      for member in $(echo "${target#*:}" | tr ',' ' '); do
        [ -s "$PROGRAM_DIR/$folder/${member#*=}" ] || return 1
      done ;;
    *) [ -s "$PROGRAM_DIR/$target" ] || return 1 ;;
  esac
}

# limit PATH: the most bytes PATH may take: its pinned size, else a quarter above the MB figure
# of its line (and 1 MB more, for the small files).
limit() {
  local size
  size=$(pin "$1" 5)
  if [ "$size" != "-" ]; then
    echo "$size"
  else
    echo "$TABLE" | awk -v p="$1" '$2 == p { printf "%.0f\n", ($6 * 1.25 + 1) * 1000000 }'
  fi
}

# fetch PATH PART: downloads (or resumes) into PART, never more than `limit` bytes in all: a
# server that announces more is not read from, one that sends more is cut off and its bytes are
# deleted. 0 done, 2 the server cannot be reached, 1 any other failure.
fetch() {
  local url max have rc attempt show=-sS
  url=$(url_of "$1")
  max=$(limit "$1")
  [ -t 1 ] && show=--progress-bar
  for attempt in 1 2 3; do
    have=0
    [ -f "$2" ] && have=$(stat -c %s "$2")
    if [ "$have" -ge "$max" ]; then
      rm -f "$2"
      have=0
    fi
    # The body goes through head, which stops one byte past the limit whether or not the
    # server said how long it is.
    curl -fL $show --connect-timeout 15 -C "$have" --max-filesize $((max - have)) -o - "$url" </dev/null |
      head -c $((max - have + 1)) >>"$2"
    rc=${PIPESTATUS[0]}
    if [ "$(stat -c %s "$2")" -gt "$max" ]; then
      echo "get_models: $1: more than $max bytes; deleted" >&2
      rm -f "$2"
      return 1
    fi
    [ -s "$2" ] || rm -f "$2"
    case $rc in
      0) return 0 ;;
      6 | 7 | 28) return 2 ;;  # no name, no connection, timed out
      63)
        echo "get_models: $1: the server announces more than $max bytes; not fetched" >&2
        return 1 ;;
      33) rm -f "$2" ;;  # the server ignores the range: start over
      22) [ "$have" -gt 0 ] || break  # refused, perhaps only the range (a part already whole)
        rm -f "$2" ;;
      18 | 52 | 56) ;;  # broke off: resume
      *) break ;;
    esac
  done
  echo "get_models: download of $url failed (curl $rc)" >&2
  return 1
}

# verify PATH PART: size and digest as pinned; a file that does not match is deleted.
verify() {
  local sha size got
  sha=$(pin "$1" 4)
  size=$(pin "$1" 5)
  if [ "$size" != "-" ] && [ "$(stat -c %s "$2")" != "$size" ]; then
    echo "get_models: $1: $(stat -c %s "$2") bytes, expected $size; deleted" >&2
    rm -f "$2"
    return 1
  fi
  if [ "$sha" != "-" ]; then
    got=$(sha256sum "$2" | cut -d' ' -f1)
    if [ "$got" != "$sha" ]; then
      echo "get_models: $1: SHA-256 $got, expected $sha; deleted" >&2
      rm -f "$2"
      return 1
    fi
  fi
}

# unpack PART FOLDER LIMIT: the archive into FOLDER when it holds only plain files and folders,
# no file with a set-id or sticky bit, and unpacks to at most LIMIT bytes. Fails with the reason.
unpack() {
  local listing bad
  # Bounded first, so that a small archive of a huge stream costs no more than LIMIT bytes of work.
  if [ "$(bzip2 -dc "$1" 2>/dev/null | head -c $(($3 + 1)) | wc -c)" -gt "$3" ]; then
    echo "unpacks to more than $3 bytes"
    return 1
  fi
  if ! listing=$(bzip2 -dc "$1" 2>/dev/null | tar -tv --numeric-owner -f - 2>/dev/null); then
    echo "does not unpack"
    return 1
  fi
  # Sizes as listed: a sparse member is small in the stream and large on disk.
  bad=$(awk -v max="$3" '
    substr($1, 1, 1) != "-" && substr($1, 1, 1) != "d" { print "holds a link or special file"; exit }
    $1 ~ /[sStT]/ { print "holds a file with a set-id or sticky bit"; exit }
    { total += $3 }
    total > max { print "unpacks to more than " max " bytes"; exit }' <<<"$listing")
  if [ -n "$bad" ]; then
    echo "$bad"
    return 1
  fi
  if ! bzip2 -dc "$1" 2>/dev/null | tar -x --no-same-owner --no-same-permissions -C "$2" -f - 2>/dev/null; then
    echo "does not unpack"
    return 1
  fi
}

# remove_tree FOLDER: also when the archive left folders without write permission.
remove_tree() {
  chmod -R u+rwX "$1" 2>/dev/null
  rm -rf "$1"
}

# install PART PATH TARGET: an archive's members, or the file itself, into place, with the modes
# of plain data. Nothing of an archive is moved before all of it has been checked; it may unpack
# to four times the MB figure of its line (that of the published archive, also for a mirror).
install_file() {
  local part=$1 target=$3 folder tmp top member why
  case "$target" in
    *:*)
      folder="$PROGRAM_DIR/${target%%:*}"
      tmp=$(mktemp -d "$PARTS/unpack.XXXXXX")
      if ! why=$(unpack "$part" "$tmp" "$(echo "$TABLE" | awk -v p="$2" '$2 == p { printf "%.0f", $6 * 4000000 }')"); then
        echo "get_models: $(basename "$part"): $why; deleted" >&2
        remove_tree "$tmp"
        rm -f "$part"
        return 1
      fi
      top=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
      for member in $(echo "${target#*:}" | tr ',' ' '); do
        if [ -z "$top" ] || [ ! -f "$top/${member%%=*}" ] || [ ! -s "$top/${member%%=*}" ]; then
          echo "get_models: $(basename "$part"): has no ${member%%=*}; deleted" >&2
          remove_tree "$tmp"
          rm -f "$part"
          return 1
        fi
      done
      mkdir -p "$folder"
      for member in $(echo "${target#*:}" | tr ',' ' '); do
        chmod 0644 "$top/${member%%=*}"
        mv "$top/${member%%=*}" "$folder/${member#*=}"
      done
      remove_tree "$tmp"
      rm -f "$part" ;;
    *)
      mkdir -p "$(dirname "$PROGRAM_DIR/$target")"
      chmod 0644 "$part"
      mv "$part" "$PROGRAM_DIR/$target" ;;
  esac
}

# forget_refused CHECK_OUTPUT: deletes the files of this list in every model folder the pre-flight
# refused, so that the next run fetches them again instead of counting them as present.
forget_refused() {
  local dir
  awk '/^refused / && match($0, /\(models\/[^)]*\)/) { print substr($0, RSTART + 1, RLENGTH - 2) }' <<<"$1" |
    while read -r dir; do
      echo "$TABLE" | awk -v d="$dir" 'NF {
        if (split($3, t, ":") == 2) {
          if (t[1] != d) next
          n = split(t[2], m, ",")
          for (i = 1; i <= n; i++) { sub(/^[^=]*=/, "", m[i]); print d "/" m[i] }
        } else if (index($3, d "/") == 1) print $3
      }' | while read -r file; do rm -f "$PROGRAM_DIR/$file"; done
      echo "get_models: $dir was refused: its files are deleted and the next run fetches them again" >&2
    done
}

manual_help() {
  cat >&2 <<EOF
get_models: the model servers cannot be reached from this machine.
To install the models by hand, download these files on a machine with network access and copy
them here (archives unpacked; see "Getting the real models" in README.md):
$(echo "$TABLE" | awk 'NF {
  print "  https://" $2
  if (split($3, t, ":") == 2) {
    gsub(/=[^,]*/, "", t[2]); gsub(/,/, " ", t[2])
    print "    unpack it; from its folder put " t[2] " into " t[1] "/"
  } else {
    print "    save it as " $3
  }
}')
under $PROGRAM_DIR.
EOF
}

wanted=$(echo "$TABLE" | awk 'NF' | while read -r id path target sha size mb; do
  present "$target" || echo "$id $path $target $mb"
done)
if [ -z "$wanted" ]; then
  echo "get_models: every model is already in $PROGRAM_DIR/models"
else
  total=$(echo "$wanted" | awk '{ s += $4 } END { print s }')
  echo "get_models: about $total MB to download into $PROGRAM_DIR/models"
  failed=0
  while read -r id path target mb; do
    part="$PARTS/$(echo "$path" | tr '/' '_').part"
    echo "get_models: $id: $(basename "$path") (about $mb MB)"
    # A part already as long as its pinned size was fetched whole: only verification is left.
    size=$(pin "$path" 5)
    rc=0
    if [ "$size" = "-" ] || [ ! -f "$part" ] || [ "$(stat -c %s "$part")" != "$size" ]; then
      fetch "$path" "$part" </dev/null
      rc=$?
    fi
    if [ $rc = 2 ]; then
      manual_help
      exit 2
    fi
    if [ $rc != 0 ] || ! verify "$path" "$part" || ! install_file "$part" "$path" "$target"; then
      failed=1
    fi
  done <<<"$wanted"
fi

echo "get_models: checking the models"
if [ ! -x "$CHECK" ]; then
  echo "get_models: $CHECK is missing (build the tq_check_models target)" >&2
  exit 1
fi
report=$("$CHECK" "$PROGRAM_DIR")
checked=$?
echo "$report"
forget_refused "$report"
[ "${failed:-0}" = 0 ] && [ $checked = 0 ]
