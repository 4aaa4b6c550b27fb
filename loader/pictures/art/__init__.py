"""Drawing code for the loader's embedded pictures and the application icon."""
