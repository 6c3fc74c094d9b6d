# pdf: prints a one-page PDF with a black box, its cross-reference table at
# the offsets it states. Sourced by the tests' scripts.
pdf() {
  local objects=("<</Type/Catalog/Pages 2 0 R>>" "<</Type/Pages/Kids[3 0 R]/Count 1>>"
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>"
                 "<</Length 20>>stream
72 600 200 100 re f
endstream")
  local out="%PDF-1.4"$'\n' offsets=() i
  for i in "${!objects[@]}"; do
    offsets+=("${#out}")
    out+="$((i + 1)) 0 obj${objects[$i]}"$'\n'"endobj"$'\n'
  done
  local xref=${#out}
  out+="xref"$'\n'"0 5"$'\n'"0000000000 65535 f "$'\n'
  for i in "${offsets[@]}"; do out+="$(printf '%010d' "$i") 00000 n "$'\n'; done
  out+="trailer<</Size 5/Root 1 0 R>>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
  printf '%s' "$out"
}
