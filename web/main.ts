// Page script of the main window. The client core wires the application here.
