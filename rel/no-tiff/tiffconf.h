#error "src/image/ is pixel work without TIFF: tiffconf.h belongs in src/pages/"
