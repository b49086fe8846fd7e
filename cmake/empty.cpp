// A library whose folders have no sources yet still needs one object.
