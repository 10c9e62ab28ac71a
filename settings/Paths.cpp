// Paths and folders of the plug-in.
