// The GUI toolkit's renderer library: drawing facade, fonts, glyphs and images.
