#error "src/image/ is pixel work without TIFF: tiffio.hxx belongs in src/pages/"
