"""The network architectures of the bundled models (PyTorch), ReLU and plain convolutions
only, so that OpenCV DNN 4.6 imports their ONNX export and runs it fast.

All take NCHW float samples in [0, 1] with free N, H and W; TextNet needs H and W even,
MoireNet multiples of 4 (the library's 488 x 488 patches are both).

    TextNet   1 -> 1 channel, same size: input + a correction from a two-scale network
    MoireNet  1 -> 1 channel, same size: input + a correction from a three-scale network
    RgbSRNet  3 image (+ K parameter) channels -> 3 channels at twice the size: a learned
              ConvTranspose that starts as bilinear upsampling of the image, plus details
              from a small feature network. Parameter channel 0 is the noise level; the
              others are wired with weight 0.

macs_per_pixel(net, channels) counts multiply-accumulates per input pixel.
"""

import torch
import torch.nn as nn
import torch.nn.functional as F


def _conv(cin, cout, k=3, stride=1):
    return nn.Conv2d(cin, cout, k, stride=stride, padding=k // 2)


class TextNet(nn.Module):
    def __init__(self, f=16, g=32, mid=2):
        super().__init__()
        self.head = _conv(1, f)
        self.down = _conv(f, g, stride=2)
        self.mid = nn.ModuleList([_conv(g, g) for _ in range(mid)])
        self.up = nn.ConvTranspose2d(g, f, 2, stride=2)
        self.body = _conv(f, f)
        self.tail = _conv(f, 1)
        nn.init.zeros_(self.tail.weight)
        nn.init.zeros_(self.tail.bias)

    def forward(self, x):
        f0 = F.relu(self.head(x))
        d = F.relu(self.down(f0))
        for m in self.mid:
            d = F.relu(m(d))
        u = F.relu(self.up(d) + f0)
        u = F.relu(self.body(u))
        return x + self.tail(u)


class MoireNet(nn.Module):
    def __init__(self, f=16, g=32, h=48, low=2):
        super().__init__()
        self.head = _conv(1, f)
        self.down1 = _conv(f, g, stride=2)
        self.down2 = _conv(g, h, stride=2)
        self.low = nn.ModuleList([_conv(h, h) for _ in range(low)])
        self.up2 = nn.ConvTranspose2d(h, g, 2, stride=2)
        self.mid = _conv(g, g)
        self.up1 = nn.ConvTranspose2d(g, f, 2, stride=2)
        self.tail = _conv(f, 1)
        nn.init.zeros_(self.tail.weight)
        nn.init.zeros_(self.tail.bias)

    def forward(self, x):
        f0 = F.relu(self.head(x))
        d1 = F.relu(self.down1(f0))
        d2 = F.relu(self.down2(d1))
        for m in self.low:
            d2 = F.relu(m(d2))
        u1 = F.relu(self.up2(d2) + d1)
        u1 = F.relu(self.mid(u1))
        u0 = F.relu(self.up1(u1) + f0)
        return x + self.tail(u0)


def _bilinear_kernel():
    k = torch.tensor([0.25, 0.75, 0.75, 0.25])
    return torch.outer(k, k)


class RgbSRNet(nn.Module):
    """cin = 3 image channels + params parameter channels; used_params of them are read."""

    def __init__(self, params=3, used_params=1, f=32, s=16, maps=3):
        super().__init__()
        self.cin = 3 + params
        self.head = _conv(self.cin, f)
        self.shrink = _conv(f, s, k=1)
        self.maps = nn.ModuleList([_conv(s, s) for _ in range(maps)])
        self.up = nn.ConvTranspose2d(s + self.cin, 3, 4, stride=2, padding=1)
        mask_head = torch.ones(1, self.cin, 1, 1)
        mask_head[:, 3 + used_params:] = 0
        self.register_buffer("mask_head", mask_head)
        mask_up = torch.ones(s + self.cin, 1, 1, 1)
        mask_up[s + 3:] = 0  # the parameter channels never reach the output directly
        self.register_buffer("mask_up", mask_up)
        with torch.no_grad():
            self.up.weight.mul_(0.1)
            for c in range(3):
                self.up.weight[s + c] = 0
                self.up.weight[s + c, c] = _bilinear_kernel()
            self.up.bias.zero_()

    def forward(self, x):
        f = F.relu(F.conv2d(x, self.head.weight * self.mask_head, self.head.bias, padding=1))
        f = F.relu(self.shrink(f))
        for m in self.maps:
            f = F.relu(m(f))
        return F.conv_transpose2d(torch.cat([f, x], 1), self.up.weight * self.mask_up, self.up.bias,
                                  stride=2, padding=1)


class PlainRgbSR(nn.Module):
    """The exported form of RgbSRNet: masks applied to the weights, and optionally the
    parameter channels folded away (fixed values) for the 3-channel 8-bit variant."""

    def __init__(self, net, fixed_params=None):
        super().__init__()
        s = net.shrink.out_channels
        wh = (net.head.weight * net.mask_head).detach().clone()
        bh = net.head.bias.detach().clone()
        wu = (net.up.weight * net.mask_up).detach().clone()
        if fixed_params is not None:
            p = torch.tensor(fixed_params, dtype=torch.float32)
            bh = bh + (wh[:, 3:] * p.view(1, -1, 1, 1)).sum(dim=(1, 2, 3))
            wh = wh[:, :3].contiguous()
            wu = wu[:s + 3].contiguous()  # parameter weights of the ConvTranspose are 0
        self.head = nn.Conv2d(wh.shape[1], wh.shape[0], 3, padding=1)
        self.head.weight.data.copy_(wh)
        self.head.bias.data.copy_(bh)
        self.shrink = net.shrink
        self.maps = net.maps
        self.up = nn.ConvTranspose2d(wu.shape[0], 3, 4, stride=2, padding=1)
        self.up.weight.data.copy_(wu)
        self.up.bias.data.copy_(net.up.bias.detach())

    def forward(self, x):
        f = F.relu(self.head(x))
        f = F.relu(self.shrink(f))
        for m in self.maps:
            f = F.relu(m(f))
        return self.up(torch.cat([f, x], 1))


def macs_per_pixel(net, shape):
    """Multiply-accumulates per input pixel for an input of shape (1, C, H, W)."""
    total = [0]

    def hook(mod, inp, out):
        if isinstance(mod, nn.Conv2d):
            k = mod.weight.shape[1] * mod.weight.shape[2] * mod.weight.shape[3]
            total[0] += out.numel() * k
        elif isinstance(mod, nn.ConvTranspose2d):
            total[0] += inp[0].numel() * mod.weight.shape[1] * mod.weight.shape[2] * mod.weight.shape[3]

    hs = [m.register_forward_hook(hook) for m in net.modules() if isinstance(m, (nn.Conv2d, nn.ConvTranspose2d))]
    with torch.no_grad():
        x = torch.zeros(shape)
        net(x)
    for h in hs:
        h.remove()
    # RgbSRNet calls its layers functionally: count them from the weights.
    if isinstance(net, RgbSRNet):
        h, w = shape[2], shape[3]
        total[0] = h * w * (net.head.weight.numel() + net.shrink.weight.numel() +
                            sum(m.weight.numel() for m in net.maps) + net.up.weight.numel())
    return total[0] / (shape[2] * shape[3])
