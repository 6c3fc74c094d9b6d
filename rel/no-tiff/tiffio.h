#error "src/image/ is pixel work without TIFF: tiffio.h belongs in src/pages/"
