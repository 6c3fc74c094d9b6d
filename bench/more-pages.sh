#!/usr/bin/env bash
# A further set of real pages for bench/legibility.sh, beside ../shared/scans:
# pages of the same kinds (1-bit scans of books, magazines and tables, grey
# scans, photos of book pages, scanned PDFs, born-digital PDFs), none made
# on this project and none of them among the shared pages, taken from
# Debian's packages (the test images of tesseract and Leptonica, the test
# documents of pdf.js, pikepdf and pypdf, scikit-image's data, Asymptote's
# manuals), so that anybody gets the same files back.
#
# Usage: bench/more-pages.sh DIR
#   DIR  where the pages go, outside the repository: laid out as
#        ../shared/scans is (ID.ext, ID.txt the words, manifest.tsv with each
#        page's kind and true resolution), then
#          bench/legibility.sh FINEFAX DIR
#   JOBS=N  tesseract runs side by side (default 3)
# The packages are downloaded into DIR/debian and kept there: a second run
# reuses them. Every page is checked against its SHA-256 below.
#
# The words of a page (ID.txt), as in ../shared/scans/README.md:
#   tess       tesseract 5 (English, --psm 3) on the original at its true
#              resolution (a PDF rendered at 300 dpi in grey by poppler),
#              exactly as bench/legibility.py reads the "original" column
#   pdftotext  a born-digital page: the PDF's own text
#
# Needs (bench only, no test uses it): apt-get with deb-src lines for
# bookworm (e.g. a copy of the "deb" entry in /etc/apt/sources.list.d/ with
# "Types: deb-src", then apt-get update), dpkg-dev (dpkg-source), qpdf,
# poppler-utils, tesseract-ocr tesseract-ocr-eng.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { sed -n '10,17p' "$0" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
case "$out/" in
  "$root"/*) echo "more-pages.sh: $out is inside the repository; the pages stay outside it" >&2; exit 2 ;;
esac
deb=$out/debian
mkdir -p "$deb"

# Where each page comes from: a Debian source package (its upstream tarball)
# or a binary package, at the version of bookworm these pages were chosen
# from.
#   key  how  package=version  archive (the file holding the pages)  licence
packages=$(cat <<'TABLE'
tesseract	source	tesseract=5.3.0-2	tesseract_5.3.0.orig-test.tar.gz	Apache-2.0 (tesseract-ocr test repository)
leptonlib	source	leptonlib=1.82.0-3	leptonlib_1.82.0.orig.tar.gz	BSD-2-Clause (Leptonica; image origin not stated)
pdf.js	source	pdf.js=2.14.305+dfsg-2	pdf.js_2.14.305+dfsg.orig.tar.xz	Apache-2.0 (pdf.js; the test document's own terms not stated)
pikepdf	source	pikepdf=6.0.0+dfsg-1	pikepdf_6.0.0+dfsg.orig.tar.xz	MPL-2.0 (pikepdf; the test document's own terms not stated)
pypdf	source	pypdf=3.4.1-1+deb12u1	pypdf_3.4.1.orig.tar.xz	BSD-3-Clause (pypdf; the test document's own terms not stated)
skimage	binary	python3-skimage=0.19.3-8	python3-skimage_0.19.3-8_all.deb	BSD-3-Clause (scikit-image)
asymptote-doc	binary	asymptote-doc=2.85+ds-1	asymptote-doc_2.85+ds-1_all.deb	GPL-3+ (Asymptote)
TABLE
)

# The pages. dpi: the resolution the page really has (a file that declares
# none or a wrong one is noted); a photo's is what makes its paper A4 at most,
# or the one it declares where that is about it. page: of a PDF, the one
# taken (as a PDF of its own).
#   id  kind  dpi  key  member  page  sha256  note
pages=$(cat <<'TABLE'
tess-8071_093	bw-scan	300	tesseract	tesseract-*/testing/8071_093.3B.tif	-	d4f01cba19c99f8894d94a6d43eb8ed8013f8cf17fc08af9346bb9fb3697d452	magazine spread, landscape, 1-bit 300 dpi, G4, photo
tess-eurotext	bw-scan	300	tesseract	tesseract-*/testing/eurotext.tif	-	7b9bd14aba7d5e30df686fbb6f71782a97f48f81b32dc201a1b75afe6de747d6	text block in six languages, 1-bit 300 dpi
lept-pageseg2	bw-scan	300	leptonlib	leptonica-1.82.0/prog/pageseg2.tif	-	580693657a0db7b24cfe67cf345d04db166034dfdf0b9f7811554998e72611ae	magazine page, columns, headline, chart, 1-bit 300 dpi
lept-pageseg3	bw-scan	300	leptonlib	leptonica-1.82.0/prog/pageseg3.tif	-	6df7d25335bc4fc0c516a82bb8de688db063617a04891f343a8857da01622020	magazine page, big headline, halftone photo, 1-bit 300 dpi
lept-pageseg4	bw-scan	300	leptonlib	leptonica-1.82.0/prog/pageseg4.tif	-	169d69c9e62f89c672a06918f4b8ceb7770bf8b5d7d12eca90d1ce86ff54c377	magazine page, three columns, pull quote, 1-bit 300 dpi
lept-shearer	bw-scan	300	leptonlib	leptonica-1.82.0/prog/shearer.148.tif	-	d6229ce755bc97d7dc0fd965bafe3a35e2719f0174fe8fa4a91b80c70288daba	book page, dark gutter at the left, 1-bit 300 dpi
lept-witten	bw-scan	300	leptonlib	leptonica-1.82.0/prog/witten.tif	-	238146149157d0a9d47f0b312007486b77fce091bcf477696f63e617b59f5801	magazine page, columns; declares 1200 dpi, is about 300
lept-words15	bw-scan	150	leptonlib	leptonica-1.82.0/prog/words.15.tif	-	3fb7540184c11d40d66e57a974f0462947c4024c1f67e2e4b03598b5ba35051b	book page (notes on metre), 1-bit 150 dpi
lept-words44	bw-scan	150	leptonlib	leptonica-1.82.0/prog/words.44.tif	-	13ebdb7b472a6c73d935da4589dbcf10adb13f7f7147f2b242a6359ae3b16166	book page of Latin verse, line numbers, 1-bit 150 dpi
lept-table15	bw-scan	150	leptonlib	leptonica-1.82.0/prog/table.15.tif	-	27c4d606ce859d8522500355e76b9b52af5ca6077198061b1755424d11c824e8	statistical table, small print, 1-bit 150 dpi
lept-harmoniam	bw-scan	300	leptonlib	leptonica-1.82.0/prog/harmoniam-11.tif	-	1dee6618f8025e1b16c732b6f4a2cd27d27b206a79b4bd223e3fca9574fe6fa7	old title page, large capitals, engraving, 1-bit 300 dpi
lept-keystone	bw-scan	300	leptonlib	leptonica-1.82.0/prog/keystone.png	-	aa875e867642821f52c67599508140b2a86828f77db5a09702ad2404cc69aec9	book page drawn in perspective (keystoned), 1-bit PNG; declares 72
lept-cootoots	bw-scan	300	leptonlib	leptonica-1.82.0/prog/cootoots.png	-	e8f9b36be22cf95adbcbf9919a56fc07f840065a8218059b96c81533405fd716	contents page, dotted leaders, 1-bit PNG 300 dpi
lept-patent	bw-scan	300	leptonlib	leptonica-1.82.0/prog/patent.png	-	d479709e5017fee9657bd5241a4eb023efd7c07b9fffc1610e2eecd0c33a594a	patent front page, small print, barcode, 1-bit PNG 300 dpi
lept-tribune	bw-scan	75	leptonlib	leptonica-1.82.0/prog/tribune-page-4x.png	-	0f7d7c5e16a1bb2df7c7bf543950c7d08936c09a9ded9970fb04b68c323e7b2d	newspaper page reduced 4 times (about 75 dpi), 1-bit PNG; declares 72
lept-lighttext	grey-scan	300	leptonlib	leptonica-1.82.0/prog/lighttext.jpg	-	797546e4519668611d81a351ceb444f85a44f55cadbaa06f40609f923f6a83d9	grey JPEG of faint newspaper print, two columns; declares 72
skim-page	grey-scan	100	skimage	usr/lib/python3/dist-packages/skimage/data/page.png	-	341a6f0a61557662b02734a9b6e56ec33a915b2c41886b97509dedf2a43b47a3	grey photo of printed text, light falling off to one side; declares 72
lept-contrast60	grey-scan	60	leptonlib	leptonica-1.82.0/prog/contrast-orig-60.jpg	-	e288f101eaff760e92d9106fa2fce396e30be276c4e2370ac20def73f6e85460	grey JPEG of a dark, low-contrast photocopy of a journal page, about 60 dpi; declares 72
lept-lion13	grey-scan	90	leptonlib	leptonica-1.82.0/prog/lion-page.00013.png	-	cd4ed5fed775915f8dbf04e33f379a69727e16a15ff7325c8354a36b980f8c69	grey book page, italic text and a drawing, about 90 dpi; declares 72
lept-lion17	grey-scan	90	leptonlib	leptonica-1.82.0/prog/lion-page.00017.png	-	2634618877cc702b58c0265f9c519bf1c07bf92091f9382d7e8270c75724f1da	grey book page of text, about 90 dpi; declares 72
lept-table150	grey-scan	75	leptonlib	leptonica-1.82.0/prog/table.150.png	-	78da92e2b25391545bdf14c225d2f04a5a891008247ac7275f6d7c57b540731e	grey table of figures, a page at about 75 dpi
lept-cat007	photo	172	leptonlib	leptonica-1.82.0/prog/cat.007.jpg	-	c42fcd8fca51b475dd0f383742b9624bd09e7e95311ae0d71ffa530509b56a4f	colour photo of a catalogue page, small print, yellowed paper; declares 72
lept-cat035	photo	171	leptonlib	leptonica-1.82.0/prog/cat.035.jpg	-	50891922b1c7cd899547b15874553c9fa396457046793b257dd2639771003288	colour photo of a catalogue page, small print, yellowed paper; declares 72
lept-zanotti	photo	150	leptonlib	leptonica-1.82.0/prog/zanotti-78.jpg	-	0d3eee0f8779c50d349ec1ba168332ded3802218418acdee8ba2104601b561c3	colour photo of an old book page (Latin), dark page edge
lept-lapide	photo	100	leptonlib	leptonica-1.82.0/prog/lapide.052.100.jpg	-	264eb0d5c73c7b03b192c17f7cbb569fdc82fa24d2bd5561185b0426d304b5e6	colour photo of an old book page (Latin), side notes, thumb and dark surround
pypdf-vicksburg	scanned-pdf	300	pypdf	pypdf-3.4.1/resources/Seige_of_Vicksburg_Sample_OCR.pdf	1	e8b9d461f035f8ce2440f9061d35b2164148eb3511a487aacfc26a94cb9d90fe	book page, JBIG2 1-bit 300 dpi, woodcut, with a text layer
pike-congress	scanned-pdf	96	pikepdf	pikepdf-6.0.0+dfsg/tests/resources/congress-gray.pdf	1	53752101e82a3de5b448e1b964f406e913a1336dd5d30fecef48ff6e24b9b38d	grey JPEG of an old printed message, 96 ppi on a 10.4 x 15.8 inch page
pike-jbig2global	scanned-pdf	400	pikepdf	pikepdf-6.0.0+dfsg/tests/resources/jbig2global.pdf	1	fb88cd4670abc1ac1d012350b69a15b9af5b886e8358b2435c1cd48ae90582c0	typewritten recipe (Dutch), JBIG2 400 dpi, landscape page
pdfjs-160f	pdf	300	pdf.js	pdf.js-2.14.305/test/pdfs/160F-2019.pdf	1	f41f0818365ffd14ca4e55c0556355193bd76632b970d60cc2dec554cac6f379	form (French), boxes and small print
pdfjs-f1040-p1	pdf	300	pdf.js	pdf.js-2.14.305/test/pdfs/prefilled_f1040.pdf	1	899edb271684d2451337e225268003324a583a7d3429e23efd69f1654adf9bf9	filled-in tax form, small print, rules
pdfjs-f1040-p2	pdf	300	pdf.js	pdf.js-2.14.305/test/pdfs/prefilled_f1040.pdf	2	899edb271684d2451337e225268003324a583a7d3429e23efd69f1654adf9bf9	filled-in tax form, small print, rules
pdfjs-newsletter	pdf	300	pdf.js	pdf.js-2.14.305/test/pdfs/pr12564.pdf	1	9840c2aea98182955f561b33bbecd66866b809b1e3debb0102defb24d7f332a0	school newsletter, legal-size page, logos
asy-p8	pdf	300	asymptote-doc	usr/share/doc/asymptote/asymptote.pdf	8	e17165321f74a5ec1b884cf20773cc43361df8f7fc707b071debf4ef707de051	manual page, text and commands
asy-p30	pdf	300	asymptote-doc	usr/share/doc/asymptote/asymptote.pdf	30	e17165321f74a5ec1b884cf20773cc43361df8f7fc707b071debf4ef707de051	manual page, definition list, code
asy-refcard	pdf	300	asymptote-doc	usr/share/doc/asymptote/asyRefCard.pdf	1	ead5a51e5a6b1c30697a1ec14ec5929122fddcd64c4f2bea6e65a8f1e35b64d8	reference card, two columns of small print
asy-cad	pdf	300	asymptote-doc	usr/share/doc/asymptote/CAD.pdf	1	38ebcdf54bd2ffd3a52d8e1e55673587c9b7aeb117c53651c581609c80a8719c	article's first page, title, contents, text
TABLE
)

fetch() {
  local key=$1 how pkg archive
  IFS=$'\t' read -r _ how pkg archive _ < <(awk -F'\t' -v k="$key" '$1 == k' <<<"$packages")
  [ -f "$deb/$archive" ] && return
  echo "more-pages.sh: fetching ${pkg%%=*} from Debian" >&2
  if [ "$how" = source ]; then
    (cd "$deb" && apt-get source --download-only "$pkg" >/dev/null) || {
      echo "more-pages.sh: apt-get source $pkg failed: are deb-src lines set up (see the head of $0)?" >&2
      exit 1
    }
  else
    (cd "$deb" && apt-get download "$pkg" >/dev/null 2>&1) || {
      echo "more-pages.sh: apt-get download $pkg failed" >&2; exit 1; }
  fi
  [ -f "$deb/$archive" ] || { echo "more-pages.sh: no $archive after fetching $pkg" >&2; exit 1; }
}

# One file of an archive, on standard output.
member() {
  local archive=$deb/$1 path=$2
  case "$archive" in
    *.deb) dpkg-deb --fsys-tarfile "$archive" | tar -xO --wildcards "./$path" ;;
    *) tar -xOf "$archive" --wildcards "$path" ;;
  esac
}

manifest=$out/manifest.tsv.new
printf 'id\tkind\tdpi\treference\tsource\tcommit\tpath\tpage\tlicence\tnote\n' >"$manifest"
reads=()
while IFS=$'\t' read -r id kind dpi key path page sum note; do
  fetch "$key"
  IFS=$'\t' read -r _ _ pkg archive licence < <(awk -F'\t' -v k="$key" '$1 == k' <<<"$packages")
  tmp=$out/.$id.tmp
  member "$archive" "$path" >"$tmp"
  got=$(sha256sum "$tmp" | cut -d' ' -f1)
  if [ "$got" != "$sum" ]; then
    echo "more-pages.sh: $id: $path in $archive is not the page chosen (sha256 $got)" >&2
    rm -f "$tmp"; exit 1
  fi
  ext=${path##*.}
  rm -f "$out/$id".*
  if [ "$ext" = pdf ]; then
    # One page, as a PDF of its own: finefax and the peers are given it.
    qpdf --deterministic-id --empty --pages "$tmp" "$page" -- "$out/$id.pdf"
    rm -f "$tmp"
  else
    mv "$tmp" "$out/$id.$ext"
  fi
  if [ "$kind" = pdf ]; then
    reference=pdftotext
    pdftotext "$out/$id.pdf" "$out/$id.txt"
  else
    reference=tess
    reads+=("$id $ext $dpi")
  fi
  printf '%s\t%s\t%s\t%s\tDebian %s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$kind" "$dpi" "$reference" \
    "${pkg%%=*} (${archive})" "${pkg#*=}" "$path" "$page" "$licence" "$note" >>"$manifest"
done <<<"$pages"

# The originals read, side by side.
# shellcheck disable=SC2016  # the inner shell expands its own arguments
printf '%s\n' "${reads[@]}" | xargs -P "${JOBS:-3}" -L 1 sh -c '
  out=$0 id=$1 ext=$2 dpi=$3
  export OMP_THREAD_LIMIT=1
  if [ "$ext" = pdf ]; then
    pdftoppm -gray -f 1 -l 1 -r 300 "$out/$id.pdf" >"$out/.$id.pgm"
    tesseract "$out/.$id.pgm" stdout --psm 3 --dpi 300 >"$out/$id.txt" 2>/dev/null
    rm -f "$out/.$id.pgm"
  else
    tesseract "$out/$id.$ext" stdout --psm 3 --dpi "$dpi" >"$out/$id.txt" 2>/dev/null
  fi' "$out"
mv "$manifest" "$out/manifest.tsv"
cat >"$out/README.md" <<'TEXT'
# Further pages for the legibility bench

Made by bench/more-pages.sh of finefax from Debian's packages (manifest.tsv
names each page's package, version, path and licence). Laid out as
../shared/scans is: ID.ext the page, ID.txt its words (reference "tess":
tesseract 5 on the original at its true resolution; "pdftotext": a
born-digital page's own text). For bench/legibility.sh FINEFAX THIS-FOLDER.
TEXT
echo "more-pages.sh: $(($(wc -l <"$out/manifest.tsv") - 1)) pages in $out"
