"""VADU bus simulator: simulated modules behind a pseudo-terminal and a VADUnet gateway."""
