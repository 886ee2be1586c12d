// libvelm.so is the engine archive linked whole; this unit only gives the target a source.
