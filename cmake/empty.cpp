// Lets a library folder exist before its first module.
