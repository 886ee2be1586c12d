// libvelm_com.so is the runtime archive linked whole; this unit only gives it a source.
