#error "src/image/ is pixel work without TIFF: tiffvers.h belongs in src/pages/"
