#!/bin/bash
# Regenerates po/KorvexGUI_Unix.pot from the front-end's sources and interface
# descriptions, then merges it into every po/<lang>.po.
#
#   po/update-pot.sh           write the template and update the catalogues
#   po/update-pot.sh --check   change nothing; fail when the committed template
#                              misses or keeps a message that the sources say otherwise
#
# Texts are found in the C++ sources through the gettext keywords (`_`, `N_` and the
# context forms of glib/gi18n.h) and in data/*.glade through every property marked
# translatable="yes"; libglade translates those through the default text domain.
# The scanner engine (engine/) is a program of its own and has no catalogue.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
domain=KorvexGUI_Unix
pot=po/$domain.pot
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

cd "$top"
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# Paths relative to the top, sorted, so the template only changes when a text does.
mapfile -t sources < <(find base app config userdir views scan dialogs update records quarantine \
                         -name '*.cpp' -o -name '*.h' 2>/dev/null | LC_ALL=C sort)
mapfile -t glade < <(find data -maxdepth 1 -name '*.glade' | LC_ALL=C sort)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

common=(--package-name="$domain" --package-version="$version" --from-code=UTF-8
        --add-comments=TRANSLATORS: --sort-by-file -o "$work/$domain.pot")
# Known noise only: the project gives no bug-report address, and gettext 0.21 ships
# its Glade rules as a "fallback" and says so for every file.
quiet() { grep -v -e "fallback ITS rule file" -e "msgid-bugs-address" -e "Makevars" \
                  -e "MSGID_BUGS_ADDRESS" >&2 || true; }
xgettext "${common[@]}" --language=C++ --keyword=_ --keyword=N_ \
  --keyword=C_:1c,2 --keyword=NC_:1c,2 --keyword=Q_:1g --force-po "${sources[@]}" 2> >(quiet)
# The second pass joins the first, so a text used in both places is one message
# with every location.
xgettext "${common[@]}" --language=Glade --join-existing "${glade[@]}" 2> >(quiet)
wait

messages() {  # the msgids and contexts of a catalogue, one per line, sorted
  msgcat --no-location --no-wrap --sort-output "$1" | sed -n '/^msg\(ctxt\|id\|id_plural\) /p'
}

if [[ $check -eq 1 ]]; then
  if [[ ! -f $pot ]] || ! diff <(messages "$pot") <(messages "$work/$domain.pot") > "$work/diff"; then
    echo "$pot is out of date with the sources; run po/update-pot.sh:" >&2
    cat "$work/diff" >&2
    exit 1
  fi
  echo "$pot is up to date."
  exit 0
fi

# Keep the old creation date when no message, comment or location changed, so that
# a run without text changes leaves the working tree clean.
if [[ -f $pot ]] && diff -q <(grep -v '^"POT-Creation-Date:' "$pot") \
                           <(grep -v '^"POT-Creation-Date:' "$work/$domain.pot") > /dev/null; then
  echo "$pot unchanged."
else
  cp "$work/$domain.pot" "$pot"
  echo "Wrote $pot."
fi

for po in po/*.po; do
  [[ -e $po ]] || continue
  msgmerge --quiet --update --backup=none --previous "$po" "$pot"
  if [[ $po == po/en.po ]]; then
    # English: every text is its own translation; only the translations written by
    # hand (the mode descriptions, whose ids are no text to show) are kept.
    msgen --force-po -o "$work/en-auto.po" "$pot"
    sed -i 's/charset=CHARSET/charset=UTF-8/' "$work/en-auto.po"
    msgattrib --translated --no-fuzzy --no-obsolete -o "$work/en-kept.po" "$po"
    msgcat --use-first -o "$po" "$work/en-kept.po" "$work/en-auto.po"
  fi
  printf '%s: ' "$po"
  msgfmt --check --statistics -o /dev/null "$po" 2>&1
done
