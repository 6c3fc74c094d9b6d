#error "src/image/ is pixel work without TIFF: tiff.h belongs in src/pages/"
